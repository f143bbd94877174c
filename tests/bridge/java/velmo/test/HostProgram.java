package velmo.test;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import org.velmo.Velmo;

/**
 * A host as an Android app would be one: it loads libvelmo through org.velmo.Velmo, names
 * itself as the receiving class, sends commands and checks the exact messages it hears.
 * Usage: java -Dvelmo.library=/path/libvelmo.so -cp ... velmo.test.HostProgram DATA_DIR
 * The exit code is the verdict.
 */
public final class HostProgram {
    private static final List<String> received = new ArrayList<>();
    private static final long TIMEOUT_MS = 30_000;

    private HostProgram() {}

    public static void velmoMessageToNative(String message) {
        synchronized (received) {
            received.add(message);
            received.notifyAll();
        }
    }

    private static List<String> waitFor(int count) throws InterruptedException {
        long deadline = System.currentTimeMillis() + TIMEOUT_MS;
        synchronized (received) {
            while (received.size() < count) {
                long left = deadline - System.currentTimeMillis();
                if (left <= 0) break;
                received.wait(left);
            }
            return new ArrayList<>(received);
        }
    }

    private static void check(boolean ok, String what) {
        if (!ok) {
            System.err.println("HostProgram FAILED: " + what);
            System.exit(1);
        }
    }

    public static void main(String[] args) throws Exception {
        String dataDir = args[0];
        String missing = dataDir + "/no/such/Cat.dat";
        String me = HostProgram.class.getName();

        check("3.0.6".equals(Velmo.getVersion()), "getVersion gives " + Velmo.getVersion());

        // Named before start, so the start-up messages reach us.
        Velmo.sendMessage("JavaAPI", "setMessageActivity", me);
        Velmo.start(dataDir, 640, 480);
        List<String> expected = new ArrayList<>(Arrays.asList("MSG_INIT_Complete", "MSG_Version_3.0.6"));
        check(waitFor(2).equals(expected), "start-up messages: " + waitFor(0));

        Velmo.sendMessage("JavaAPI", "loadAsset", missing);
        expected.add("MSG_Load_Model_Error");
        check(waitFor(3).equals(expected), "missing model file: " + waitFor(0));

        // Unknown objects and commands are logged and ignored; the module keeps running.
        Velmo.sendMessage("NoSuchObject", "loadAsset", missing);
        Velmo.sendMessage("JavaAPI", "noSuchCommand", null);
        Velmo.sendMessage("JavaAPI", "rotate", null);
        Velmo.sendMessage("JavaAPI", "loadAsset", missing);
        expected.add("MSG_Load_Model_Error");
        check(waitFor(4).equals(expected), "after unknown commands: " + waitFor(0));

        boolean refused = false;
        try {
            Velmo.start(dataDir, 640, 480);
        } catch (IllegalStateException e) {
            refused = true;
        }
        check(refused, "a second start while running is refused");
        Velmo.stop();

        // Start again: a fresh module that has to be told the receiver again.
        Velmo.sendMessage("JavaAPI", "setMessageActivity", me);
        Velmo.start(dataDir, 320, 200);
        expected.add("MSG_INIT_Complete");
        expected.add("MSG_Version_3.0.6");
        check(waitFor(6).equals(expected), "after restart: " + waitFor(0));
        Velmo.stop();

        boolean badSize = false;
        try {
            Velmo.start(dataDir, 0, 480);
        } catch (IllegalArgumentException e) {
            badSize = true;
        }
        check(badSize, "a zero width is refused");
        check(waitFor(0).equals(expected), "nothing more arrives: " + waitFor(0));
        System.out.println("HostProgram: all " + expected.size() + " messages as expected");
    }
}
