package org.velmo;

/**
 * The Java face of the velmo module.
 *
 * <p>Calls from any thread are queued and run on the module's main thread between frames, in
 * arrival order. Messages from the module reach the public static method
 * {@code velmoMessageToNative(String)} of the class a host names with
 * {@code sendMessage("JavaAPI", "setMessageActivity", "com.example.Receiver")}; commands sent
 * before {@link #start} wait for it, so naming the receiver first also delivers the start-up
 * messages "MSG_INIT_Complete" and "MSG_Version_3.0.6". Commands sent after {@code start} run
 * once the module has started, so those two are always the first messages a receiver named
 * before {@code start} hears.
 *
 * <p>The native library is loaded when this class is first used: from the path in the system
 * property {@code velmo.library} when it is set, otherwise by {@code System.loadLibrary("velmo")}.
 */
public final class Velmo {
    static {
        String path = System.getProperty("velmo.library");
        if (path != null && !path.isEmpty()) {
            System.load(path);
        } else {
            System.loadLibrary("velmo");
        }
    }

    private Velmo() {}

    /** Starts the module's main thread; {@code dataDir} is the persistent data folder. */
    public static native void start(String dataDir, int width, int height);

    /** A host command for the named scene object; {@code arg} may be null. */
    public static native void sendMessage(String object, String method, String arg);

    /** The module's version, "3.0.6". */
    public static native String getVersion();

    /**
     * One camera preview frame for the image-target tracker: {@code format} 0 is RGBA, 1 is NV21.
     * The pixels are copied before the call returns. False when no AR view is listening or the
     * buffer does not fit the size and format.
     */
    public static native boolean pushCameraFrame(byte[] pixels, int width, int height, int format, long timestampNanos);

    /** Ends the main thread and releases everything; commands still queued are dropped. */
    public static native void stop();
}
