package velmo.test;

import java.util.ArrayList;
import java.util.List;

/** A host receiver that keeps every message until a test takes them. */
public final class Receiver {
    private static final List<String> messages = new ArrayList<>();

    private Receiver() {}

    public static synchronized void velmoMessageToNative(String message) {
        messages.add(message);
        Receiver.class.notifyAll();
    }

    public static synchronized String[] takeAll() {
        String[] taken = messages.toArray(new String[0]);
        messages.clear();
        return taken;
    }
}
