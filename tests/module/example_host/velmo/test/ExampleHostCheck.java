package velmo.test;

import java.awt.Container;
import java.awt.Point;
import java.awt.Rectangle;
import java.awt.Robot;
import java.awt.image.BufferedImage;
import java.io.File;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.Arrays;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import javax.imageio.ImageIO;
import javax.swing.SwingUtilities;
import org.velmo.Velmo;
import org.velmo.example.ExampleHost;

/**
 * The desktop example host's path end to end, on a real X server, round after round in one VM:
 * start; the canvas as surface; load the Fox; the module's screenshot and the X display's picture
 * show it; a drag through Velmo.touch turns it; a resize gives frames of the new size; the
 * surface destroyed and a new one made: the Fox is drawn again; pause and resume: module time
 * does not jump; stop, and the next round starts again on the same canvas. After each round the
 * live GL objects must be what they were after the first, and resident memory must not grow.
 *
 * <p>Usage: ExampleHostCheck DATA_DIR FOX.dat ROUNDS PROBE_LIBRARY WORK_DIR. Exit code 0 when
 * every check held; the figures go to standard output.
 */
public final class ExampleHostCheck {
    private static final int WIDTH = 320;
    private static final int HEIGHT = 240;
    private static final long TIMEOUT_SECONDS = 30;
    private static final BlockingQueue<String> MESSAGES = new LinkedBlockingQueue<>();

    private static String work;
    private static int shots;

    private ExampleHostCheck() {}

    private static void check(boolean ok, String what) {
        if (!ok) {
            System.err.println("ExampleHostCheck FAILED: " + what);
            System.exit(1);
        }
    }

    private static void await(String message) throws InterruptedException {
        for (; ; ) {
            String got = MESSAGES.poll(TIMEOUT_SECONDS, TimeUnit.SECONDS);
            check(got != null, "no " + message + " within " + TIMEOUT_SECONDS + " s");
            if (got.equals(message)) return;
        }
    }

    /** The module's next frame, through Velmo.screenshot (it also waits for that frame). */
    private static BufferedImage moduleFrame() throws Exception {
        String path = work + "/frame-" + (shots++ % 4) + ".png";
        check(Velmo.screenshot(path), "Velmo.screenshot(" + path + ") returned false");
        BufferedImage image = ImageIO.read(new File(path));
        check(image != null, "the screenshot " + path + " does not decode");
        return image;
    }

    /** The fox's fur: clearly more red than blue (the sky behind it is blue). */
    private static int foxPixels(BufferedImage image) {
        int count = 0;
        for (int y = 0; y < image.getHeight(); ++y) {
            for (int x = 0; x < image.getWidth(); ++x) {
                int rgb = image.getRGB(x, y);
                if (((rgb >> 16) & 0xff) > (rgb & 0xff) + 40) ++count;
            }
        }
        return count;
    }

    private static int changedOnFox(BufferedImage a, BufferedImage b) {
        int count = 0;
        for (int y = 0; y < Math.min(a.getHeight(), b.getHeight()); ++y) {
            for (int x = 0; x < Math.min(a.getWidth(), b.getWidth()); ++x) {
                int p = a.getRGB(x, y);
                int q = b.getRGB(x, y);
                boolean fox = ((p >> 16) & 0xff) > (p & 0xff) + 40 || ((q >> 16) & 0xff) > (q & 0xff) + 40;
                if (fox && (p & 0xffffff) != (q & 0xffffff)) ++count;
            }
        }
        return count;
    }

    private static long residentKilobytes() throws Exception {
        for (String line : Files.readAllLines(Paths.get("/proc/self/status"))) {
            if (line.startsWith("VmRSS:")) return Long.parseLong(line.replaceAll("[^0-9]", ""));
        }
        return -1;
    }

    private static long median(long[] values, int from, int to) {
        long[] part = Arrays.copyOfRange(values, from, to);
        Arrays.sort(part);
        return part.length == 0 ? 0 : part[part.length / 2];
    }

    private static String signed(long value) {
        return (value >= 0 ? "+" : "") + value;
    }

    private static void onUi(Runnable action) throws Exception {
        SwingUtilities.invokeAndWait(action);
    }

    public static void main(String[] args) throws Exception {
        String dataDir = args[0];
        String fox = args[1];
        int rounds = Integer.parseInt(args[2]);
        work = args[4];
        check("3.0.6".equals(Velmo.getVersion()), "the library answers");  // loads libvelmo first
        System.load(args[3]);
        Probe.useJumpClock();
        ExampleHost.addMessageListener(MESSAGES::add);

        ExampleHost[] made = new ExampleHost[1];
        onUi(() -> made[0] = new ExampleHost(WIDTH, HEIGHT, fox));
        ExampleHost host = made[0];
        onUi(host::show);
        Robot robot = new Robot();

        String firstObjects = null;
        long[] resident = new long[rounds];
        long[] nativeHeap = new long[rounds];
        long startMillis = System.currentTimeMillis();
        for (int round = 0; round < rounds; ++round) {
            String r = "round " + round + ": ";
            MESSAGES.clear();
            Velmo.sendMessage("JavaAPI", "setMessageActivity", ExampleHost.class.getName());
            Velmo.start(dataDir, WIDTH, HEIGHT);
            await("MSG_Version_3.0.6");
            Velmo.sendMessage("JavaAPI", "loadAsset", fox);
            await("MSG_Load_Model_Complete");

            // The module's own picture and what the X display shows of the canvas.
            BufferedImage before = moduleFrame();
            check(before.getWidth() == WIDTH && before.getHeight() == HEIGHT,
                    r + "frame size " + before.getWidth() + "x" + before.getHeight());
            check(foxPixels(before) > 300, r + "the module's screenshot shows the fox: " + foxPixels(before));
            Point origin = host.canvas().getLocationOnScreen();
            BufferedImage screen = robot.createScreenCapture(new Rectangle(origin.x, origin.y, WIDTH, HEIGHT));
            check(foxPixels(screen) > 300, r + "the X display shows the fox: " + foxPixels(screen));

            // One finger across the canvas, each move in a frame of its own.
            Velmo.touch(0, Velmo.TOUCH_BEGAN, WIDTH * 0.75f, HEIGHT * 0.5f);
            moduleFrame();
            for (float x = WIDTH * 0.7f; x >= WIDTH * 0.3f; x -= WIDTH * 0.05f) {
                Velmo.touch(0, Velmo.TOUCH_MOVED, x, HEIGHT * 0.5f);
                moduleFrame();
            }
            Velmo.touch(0, Velmo.TOUCH_ENDED, WIDTH * 0.3f, HEIGHT * 0.5f);
            BufferedImage turned = moduleFrame();
            check(changedOnFox(before, turned) > 300, r + "the drag turns the view: " + changedOnFox(before, turned));

            // A resize: frames follow the canvas's new size.
            onUi(() -> host.frame().setSize(host.frame().getWidth() + 80, host.frame().getHeight() + 40));
            int[] size = new int[2];
            onUi(() -> {
                size[0] = host.canvas().getWidth();
                size[1] = host.canvas().getHeight();
            });
            check(size[0] != WIDTH || size[1] != HEIGHT, r + "the canvas did not grow");
            BufferedImage resized = null;
            for (int i = 0; i < 30; ++i) {
                resized = moduleFrame();
                if (resized.getWidth() == size[0] && resized.getHeight() == size[1]) break;
            }
            check(resized.getWidth() == size[0] && resized.getHeight() == size[1],
                    r + "frames of " + resized.getWidth() + "x" + resized.getHeight() + " for a canvas of " + size[0]
                            + "x" + size[1]);
            onUi(() -> host.frame().pack());

            // The surface goes (the canvas leaves its window) and comes back as a new X window.
            Container parent = host.canvas().getParent();
            onUi(() -> {
                parent.remove(host.canvas());
                parent.validate();
            });
            check(!Velmo.screenshot(work + "/none.png"), r + "no screenshot without a surface");
            onUi(() -> {
                parent.add(host.canvas(), java.awt.BorderLayout.CENTER);
                parent.validate();
            });
            BufferedImage again = moduleFrame();
            for (int i = 0; i < 30 && (again.getWidth() != WIDTH || again.getHeight() != HEIGHT); ++i) again = moduleFrame();
            check(foxPixels(again) > 300, r + "the fox is drawn again on the new surface: " + foxPixels(again));
            String objects = Probe.gpuObjects();

            // Paused for what the clock says are ten seconds: module time does not jump.
            double pausedAt = Probe.moduleTime();
            Velmo.pause();
            check(!Velmo.screenshot(work + "/paused.png"), r + "no screenshot while paused");
            Probe.jumpClock(10.0);
            Velmo.resume();
            moduleFrame();
            double advanced = Probe.moduleTime() - pausedAt;
            check(advanced >= 0 && advanced < 2.0, r + "module time advanced by " + advanced + " s over the pause");

            Velmo.stop();
            System.gc();
            if (round == 0) {
                firstObjects = objects;
            } else {
                check(objects.equals(firstObjects), r + "live GL objects " + objects + ", first round " + firstObjects);
            }
            resident[round] = residentKilobytes();
            nativeHeap[round] = Probe.nativeHeapBytes() / 1024;
            System.out.println(r + objects + ", resident " + resident[round] + " KiB, native heap " + nativeHeap[round]
                    + " KiB");
        }
        // Resident memory and the native heap still move by a megabyte or two from round to
        // round (the VM's code cache and compilers, the GL driver's threads, pages the system
        // takes back now and then): the middle of the second quarter of the rounds against the
        // middle of the last quarter. A surface, a context or a model left behind each round
        // costs megabytes a round.
        int quarter = rounds / 4;
        long residentGrowth = median(resident, rounds - quarter, rounds) - median(resident, quarter, 2 * quarter);
        long heapGrowth = median(nativeHeap, rounds - quarter, rounds) - median(nativeHeap, quarter, 2 * quarter);
        System.out.println("ExampleHostCheck: " + rounds + " rounds in " + (System.currentTimeMillis() - startMillis)
                + " ms; from the second to the last quarter of the rounds resident memory " + signed(residentGrowth)
                + " KiB, native heap in use " + signed(heapGrowth) + " KiB");
        // (AddressSanitizer keeps freed memory in quarantine: there, leaks are its own to report.)
        boolean sanitized = Boolean.getBoolean("velmo.sanitized");
        check(sanitized || quarter < 2 || residentGrowth < 8 * 1024, "resident memory grew by " + residentGrowth + " KiB");
        check(sanitized || quarter < 2 || heapGrowth < 6 * 1024, "native heap in use grew by " + heapGrowth + " KiB");
        onUi(() -> host.frame().dispose());
        System.exit(0);
    }
}
