package velmo.test;

/** A would-be receiver without the receiving method. */
public final class NoMethod {
    private NoMethod() {}

    public static void somethingElse(String message) {}
}
