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
 * <p>Drawing and touch follow an Android view's life: {@link #setSurface},
 * {@link #surfaceChanged} and {@link #surfaceDestroyed} from a {@code SurfaceHolder.Callback},
 * {@link #touch} from {@code View.onTouchEvent}, {@link #pause} and {@link #resume} from
 * {@code Activity.onPause} and {@code onResume}. Without a surface the module runs and sends its
 * messages but draws nothing. The receiver is called on the module's main thread: it must not
 * wait for the host's UI thread (post to it instead), since that thread may itself be waiting
 * in {@code surfaceDestroyed}.
 *
 * <p>The native library is loaded when this class is first used: from the path in the system
 * property {@code velmo.library} when it is set, otherwise by {@code System.loadLibrary("velmo")}.
 */
public final class Velmo {
    /** A finger went down. */
    public static final int TOUCH_BEGAN = 0;
    /** A finger moved. */
    public static final int TOUCH_MOVED = 1;
    /** A finger is down and did not move. */
    public static final int TOUCH_STATIONARY = 2;
    /** A finger was lifted. */
    public static final int TOUCH_ENDED = 3;
    /** The system took the gesture away (the finger counts as lifted). */
    public static final int TOUCH_CANCELED = 4;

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
     * The surface to draw into, from now on: an {@code android.view.Surface} on Android
     * ({@code SurfaceHolder.getSurface()} in {@code surfaceCreated}); on the desktop a shown
     * {@code java.awt.Canvas}. Its size in pixels (0 when not known yet). Kept across
     * {@link #stop} and {@link #start}. Throws IllegalArgumentException for an object that is not
     * a usable surface.
     */
    public static native void setSurface(Object surface, int width, int height);

    /** The surface's new size in pixels ({@code SurfaceHolder.Callback.surfaceChanged}). */
    public static native void surfaceChanged(int width, int height);

    /**
     * The surface goes away: returns once the module no longer draws into it (at most about 2 s),
     * so the host may destroy it then. The module keeps running without drawing.
     */
    public static native void surfaceDestroyed();

    /**
     * One finger's change: {@code id} the pointer id, {@code phase} one of the TOUCH_ constants,
     * {@code x} and {@code y} in the surface's pixels from its top-left corner, as
     * {@code MotionEvent} and AWT give them. Queued for the next frame.
     */
    public static native void touch(int id, int phase, float x, float y);

    /** No frames until {@link #resume}; the sound is held and the module's time stands still. */
    public static native void pause();

    /** Frames go on; module time takes up where it stopped. */
    public static native void resume();

    /**
     * Writes the next frame drawn to {@code path} as a PNG and returns once it is written, at most
     * about 2 s later. False when there is no surface, the module is paused or not running, the
     * call comes from the module's own thread (a receiver), or the file cannot be written.
     */
    public static native boolean screenshot(String path);

    /**
     * One camera preview frame for the image-target tracker: {@code format} 0 is RGBA, 1 is NV21.
     * The pixels are copied before the call returns. False when no AR view is listening or the
     * buffer does not fit the size and format.
     */
    public static native boolean pushCameraFrame(byte[] pixels, int width, int height, int format, long timestampNanos);

    /**
     * Android: the app's {@code AssetManager} ({@code Context.getAssets()}), from whose assets the
     * module reads its built-in resources ("velmo-resources.asset"); call it before {@link #start}.
     * False when they cannot be read there, and always on the desktop, where the resources file
     * lies beside the library.
     */
    public static native boolean setAssetManager(Object assetManager);

    /** Ends the main thread and releases everything; commands still queued are dropped. */
    public static native void stop();
}
