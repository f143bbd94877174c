package velmo.test;

/** A receiver whose method is not static. */
public final class InstanceMethod {
    public void velmoMessageToNative(String message) {}
}
