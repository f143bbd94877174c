package velmo.test.isolated;

import java.util.ArrayList;
import java.util.List;

/** A receiver that only an application class loader can see (not on the class path). */
public final class Hidden {
    private static final List<String> messages = new ArrayList<>();

    private Hidden() {}

    public static synchronized void velmoMessageToNative(String message) {
        messages.add(message);
    }

    public static synchronized String[] takeAll() {
        String[] taken = messages.toArray(new String[0]);
        messages.clear();
        return taken;
    }
}
