package velmo.test;

/** The test probe library's view into the running module (see probe.cpp). */
final class Probe {
    private Probe() {}

    static native void useJumpClock();

    static native void jumpClock(double seconds);

    static native double moduleTime();

    static native String gpuObjects();

    static native long nativeHeapBytes();
}
