package velmo.test;

/** A receiver whose class cannot be initialised. */
public final class FailsToInit {
    private static final int VALUE = Integer.parseInt("not a number");

    private FailsToInit() {}

    public static void velmoMessageToNative(String message) {
        System.out.println(message + VALUE);
    }
}
