package velmo.test;

import java.util.ArrayList;
import java.util.List;

/**
 * An AR host for the tests: bound by the test to the natives of org.velmo.Velmo
 * (RegisterNatives), it receives the module's messages and runs a camera thread that pushes
 * the picture the test sets, about 30 times a second, through pushCameraFrame.
 */
public final class ARHost {
    private static final List<String> messages = new ArrayList<>();
    private static volatile byte[] picture;
    private static volatile int accepted;
    private static Thread camera;

    private ARHost() {}

    public static native void start(String dataDir, int width, int height);

    public static native void sendMessage(String object, String method, String arg);

    public static native String getVersion();

    public static native void stop();

    public static native boolean pushCameraFrame(byte[] pixels, int width, int height, int format, long timestampNanos);

    public static synchronized void velmoMessageToNative(String message) {
        messages.add(message);
    }

    public static synchronized String[] takeAll() {
        String[] taken = messages.toArray(new String[0]);
        messages.clear();
        return taken;
    }

    /** What the camera shows from now on: width * height RGBA pixels. */
    public static void show(byte[] rgba) {
        picture = rgba;
    }

    /** Frames the module took since the camera started. */
    public static int acceptedFrames() {
        return accepted;
    }

    public static synchronized void startCamera(int width, int height) {
        accepted = 0;
        camera = new Thread(() -> {
            while (!Thread.currentThread().isInterrupted()) {
                byte[] frame = picture;
                if (frame != null && pushCameraFrame(frame, width, height, 0, System.nanoTime())) accepted++;
                try {
                    Thread.sleep(33);  // a 30 fps camera
                } catch (InterruptedException e) {
                    return;
                }
            }
        }, "camera");
        camera.setDaemon(true);
        camera.start();
    }

    public static synchronized void stopCamera() throws InterruptedException {
        if (camera == null) return;
        camera.interrupt();
        camera.join();
        camera = null;
    }
}
