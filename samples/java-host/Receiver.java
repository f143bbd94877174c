package com.example;

/** The smallest Java host: names itself as the receiver, starts the module, prints what it hears. */
public final class Receiver {
    private Receiver() {}

    public static void velmoMessageToNative(String message) {
        System.out.println("velmo says " + message);   // e.g. MSG_INIT_Complete, MSG_Version_3.0.6
    }

    public static void main(String[] args) throws Exception {
        org.velmo.Velmo.sendMessage("JavaAPI", "setMessageActivity", "com.example.Receiver");
        org.velmo.Velmo.start(args[0], 1280, 720);
        if (args.length > 1) org.velmo.Velmo.sendMessage("JavaAPI", "loadAsset", args[1]);
        Thread.sleep(1000);
        org.velmo.Velmo.stop();
    }
}
