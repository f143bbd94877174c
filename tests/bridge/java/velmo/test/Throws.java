package velmo.test;

/** A receiver that throws from its method. */
public final class Throws {
    private Throws() {}

    public static void velmoMessageToNative(String message) {
        throw new IllegalStateException("receiver broke on " + message);
    }
}
