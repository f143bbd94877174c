package velmo.test;

/** A receiver whose method returns a value, so its signature does not match. */
public final class WrongSignature {
    private WrongSignature() {}

    public static int velmoMessageToNative(String message) {
        return message.length();
    }
}
