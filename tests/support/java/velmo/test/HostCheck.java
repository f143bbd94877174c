package velmo.test;

import java.awt.image.BufferedImage;
import java.io.File;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import java.util.function.IntPredicate;
import javax.imageio.ImageIO;
import org.velmo.Velmo;

/**
 * What the JVM checks of a host have in common: a failed check ends the VM with exit code 1
 * and a line naming the check, the module's messages are awaited in order, and the module's
 * next frame is read back through Velmo.screenshot into the check's work folder.
 */
final class HostCheck {
    private static final long TIMEOUT_SECONDS = 30;

    /** The messages the host heard, in order; the host's listener adds to it. */
    final BlockingQueue<String> messages = new LinkedBlockingQueue<>();

    private final String name;
    private final String work;
    private int shots;

    HostCheck(String name, String work) {
        this.name = name;
        this.work = work;
    }

    void check(boolean ok, String what) {
        if (!ok) {
            System.err.println(name + " FAILED: " + what);
            System.exit(1);
        }
    }

    /** Waits for `message`, passing over the others; `echo` prints each one heard. */
    void await(String message, boolean echo) throws InterruptedException {
        for (; ; ) {
            String got = messages.poll(TIMEOUT_SECONDS, TimeUnit.SECONDS);
            check(got != null, "no " + message + " within " + TIMEOUT_SECONDS + " s");
            if (echo) System.out.println("message: " + got);
            if (got.equals(message)) return;
        }
    }

    /** The module's next frame, through Velmo.screenshot (it also waits for that frame). */
    BufferedImage moduleFrame() throws Exception {
        String path = work + "/frame-" + (shots++ % 4) + ".png";
        check(Velmo.screenshot(path), "Velmo.screenshot(" + path + ") returned false");
        BufferedImage image = ImageIO.read(new File(path));
        check(image != null, "the screenshot " + path + " does not decode");
        return image;
    }

    /** How many pixels of `image` are `wanted`. */
    static int count(BufferedImage image, IntPredicate wanted) {
        int count = 0;
        for (int y = 0; y < image.getHeight(); ++y) {
            for (int x = 0; x < image.getWidth(); ++x) count += wanted.test(image.getRGB(x, y)) ? 1 : 0;
        }
        return count;
    }

    /** How many pixels differ between `a` and `b` where either of them is `wanted`. */
    static int changedWhere(BufferedImage a, BufferedImage b, IntPredicate wanted) {
        int count = 0;
        for (int y = 0; y < Math.min(a.getHeight(), b.getHeight()); ++y) {
            for (int x = 0; x < Math.min(a.getWidth(), b.getWidth()); ++x) {
                int p = a.getRGB(x, y);
                int q = b.getRGB(x, y);
                if ((wanted.test(p) || wanted.test(q)) && (p & 0xffffff) != (q & 0xffffff)) ++count;
            }
        }
        return count;
    }
}
