package org.velmo.example;

/** A minimal host receiver: prints every message the module sends. */
public final class PrintingReceiver {
    private PrintingReceiver() {}

    public static void velmoMessageToNative(String message) {
        System.out.println(message);
    }
}
