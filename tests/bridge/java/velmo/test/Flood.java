package velmo.test;

/**
 * Bound by the test to the same natives as org.velmo.Velmo (RegisterNatives), so a test that
 * created its own VM can drive the module from Java threads.
 */
public final class Flood {
    private Flood() {}

    public static native void start(String dataDir, int width, int height);

    public static native void sendMessage(String object, String method, String arg);

    public static native String getVersion();

    public static native void stop();

    /** Each of `threads` threads sends `each` commands "T<thread>_<i>_猫😀", all at once. */
    public static void run(int threads, int each) throws InterruptedException {
        Thread[] running = new Thread[threads];
        java.util.concurrent.CountDownLatch go = new java.util.concurrent.CountDownLatch(1);
        for (int t = 0; t < threads; t++) {
            final int id = t;
            running[t] = new Thread(() -> {
                try {
                    go.await();
                } catch (InterruptedException e) {
                    return;
                }
                for (int i = 0; i < each; i++) {
                    sendMessage("JavaAPI", "setMessageActivity", "T" + id + "_" + i + "_猫😀");
                }
            });
            running[t].start();
        }
        go.countDown();
        for (Thread thread : running) thread.join();
    }
}
