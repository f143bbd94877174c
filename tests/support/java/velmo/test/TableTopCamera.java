package velmo.test;

import java.awt.Color;
import java.awt.Graphics2D;
import java.awt.RenderingHints;
import java.awt.geom.AffineTransform;
import java.awt.image.BufferedImage;
import org.velmo.Velmo;

/**
 * A host's camera for the tests that run a real JVM: 640x480 RGBA frames of a plain table top,
 * with a picture lying on it or not, pushed through Velmo.pushCameraFrame about 30 times a
 * second from a thread of its own, as a device's camera callback would.
 */
public final class TableTopCamera {
    public static final int WIDTH = 640;
    public static final int HEIGHT = 480;

    private volatile byte[] shown = frame(null);
    private volatile int accepted;
    private Thread thread;

    /** A frame: the table top, and `picture` on it (slightly turned and foreshortened) unless null. */
    public static byte[] frame(BufferedImage picture) {
        BufferedImage frame = new BufferedImage(WIDTH, HEIGHT, BufferedImage.TYPE_INT_ARGB);
        Graphics2D g = frame.createGraphics();
        g.setColor(new Color(118, 112, 104));
        g.fillRect(0, 0, WIDTH, HEIGHT);
        if (picture != null) {
            g.setRenderingHint(RenderingHints.KEY_INTERPOLATION, RenderingHints.VALUE_INTERPOLATION_BILINEAR);
            double scale = 340.0 / picture.getWidth();
            AffineTransform place = new AffineTransform();
            place.translate(WIDTH / 2.0, HEIGHT / 2.0);
            place.rotate(Math.toRadians(8));
            place.scale(scale, scale * 0.8);  // a little foreshortened, as seen across a table
            place.translate(-picture.getWidth() / 2.0, -picture.getHeight() / 2.0);
            g.drawImage(picture, place, null);
        }
        g.dispose();
        byte[] rgba = new byte[WIDTH * HEIGHT * 4];
        for (int y = 0, i = 0; y < HEIGHT; ++y) {
            for (int x = 0; x < WIDTH; ++x) {
                int argb = frame.getRGB(x, y);
                rgba[i++] = (byte) (argb >> 16);
                rgba[i++] = (byte) (argb >> 8);
                rgba[i++] = (byte) argb;
                rgba[i++] = (byte) 0xff;
            }
        }
        return rgba;
    }

    /** What the camera sees from its next frame on (a frame made by frame()). */
    public void show(byte[] rgba) {
        shown = rgba;
    }

    /** Frames the module took since start(). */
    public int acceptedFrames() {
        return accepted;
    }

    public synchronized void start() {
        accepted = 0;
        thread = new Thread(() -> {
            while (!Thread.currentThread().isInterrupted()) {
                if (Velmo.pushCameraFrame(shown, WIDTH, HEIGHT, 0, System.nanoTime())) accepted++;
                try {
                    Thread.sleep(33);  // a 30 fps camera
                } catch (InterruptedException e) {
                    return;
                }
            }
        }, "camera");
        thread.setDaemon(true);
        thread.start();
    }

    public synchronized void stop() throws InterruptedException {
        if (thread == null) return;
        thread.interrupt();
        thread.join();
        thread = null;
    }
}
