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
    private static HostCheck checks;

    private ExampleHostCheck() {}

    /** The fox's fur: clearly more red than blue (the sky behind it is blue). */
    private static boolean fox(int rgb) {
        return ((rgb >> 16) & 0xff) > (rgb & 0xff) + 40;
    }

    private static int foxPixels(BufferedImage image) {
        return HostCheck.count(image, ExampleHostCheck::fox);
    }

    private static int changedOnFox(BufferedImage a, BufferedImage b) {
        return HostCheck.changedWhere(a, b, ExampleHostCheck::fox);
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
        String work = args[4];
        checks = new HostCheck("ExampleHostCheck", work);
        checks.check("3.0.6".equals(Velmo.getVersion()), "the library answers");  // loads libvelmo first
        System.load(args[3]);
        Probe.useJumpClock();
        ExampleHost.addMessageListener(checks.messages::add);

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
            checks.messages.clear();
            Velmo.sendMessage("JavaAPI", "setMessageActivity", ExampleHost.class.getName());
            Velmo.start(dataDir, WIDTH, HEIGHT);
            checks.await("MSG_Version_3.0.6", false);
            Velmo.sendMessage("JavaAPI", "loadAsset", fox);
            checks.await("MSG_Load_Model_Complete", false);

            // The module's own picture and what the X display shows of the canvas.
            BufferedImage before = checks.moduleFrame();
            checks.check(before.getWidth() == WIDTH && before.getHeight() == HEIGHT,
                    r + "frame size " + before.getWidth() + "x" + before.getHeight());
            checks.check(foxPixels(before) > 300, r + "the module's screenshot shows the fox: " + foxPixels(before));
            Point origin = host.canvas().getLocationOnScreen();
            BufferedImage screen = robot.createScreenCapture(new Rectangle(origin.x, origin.y, WIDTH, HEIGHT));
            checks.check(foxPixels(screen) > 300, r + "the X display shows the fox: " + foxPixels(screen));

            // One finger across the canvas, each move in a frame of its own.
            Velmo.touch(0, Velmo.TOUCH_BEGAN, WIDTH * 0.75f, HEIGHT * 0.5f);
            checks.moduleFrame();
            for (float x = WIDTH * 0.7f; x >= WIDTH * 0.3f; x -= WIDTH * 0.05f) {
                Velmo.touch(0, Velmo.TOUCH_MOVED, x, HEIGHT * 0.5f);
                checks.moduleFrame();
            }
            Velmo.touch(0, Velmo.TOUCH_ENDED, WIDTH * 0.3f, HEIGHT * 0.5f);
            BufferedImage turned = checks.moduleFrame();
            checks.check(changedOnFox(before, turned) > 300, r + "the drag turns the view: " + changedOnFox(before, turned));

            // A resize: frames follow the canvas's new size.
            onUi(() -> host.frame().setSize(host.frame().getWidth() + 80, host.frame().getHeight() + 40));
            int[] size = new int[2];
            onUi(() -> {
                size[0] = host.canvas().getWidth();
                size[1] = host.canvas().getHeight();
            });
            checks.check(size[0] != WIDTH || size[1] != HEIGHT, r + "the canvas did not grow");
            BufferedImage resized = null;
            for (int i = 0; i < 30; ++i) {
                resized = checks.moduleFrame();
                if (resized.getWidth() == size[0] && resized.getHeight() == size[1]) break;
            }
            checks.check(resized.getWidth() == size[0] && resized.getHeight() == size[1],
                    r + "frames of " + resized.getWidth() + "x" + resized.getHeight() + " for a canvas of " + size[0]
                            + "x" + size[1]);
            onUi(() -> host.frame().pack());

            // The surface goes (the canvas leaves its window) and comes back as a new X window.
            Container parent = host.canvas().getParent();
            onUi(() -> {
                parent.remove(host.canvas());
                parent.validate();
            });
            checks.check(!Velmo.screenshot(work + "/none.png"), r + "no screenshot without a surface");
            onUi(() -> {
                parent.add(host.canvas(), java.awt.BorderLayout.CENTER);
                parent.validate();
            });
            BufferedImage again = checks.moduleFrame();
            for (int i = 0; i < 30 && (again.getWidth() != WIDTH || again.getHeight() != HEIGHT); ++i) again = checks.moduleFrame();
            checks.check(foxPixels(again) > 300, r + "the fox is drawn again on the new surface: " + foxPixels(again));
            String objects = Probe.gpuObjects();

            // Paused for what the clock says are ten seconds: module time does not jump.
            double pausedAt = Probe.moduleTime();
            Velmo.pause();
            checks.check(!Velmo.screenshot(work + "/paused.png"), r + "no screenshot while paused");
            Probe.jumpClock(10.0);
            Velmo.resume();
            checks.moduleFrame();
            double advanced = Probe.moduleTime() - pausedAt;
            checks.check(advanced >= 0 && advanced < 2.0, r + "module time advanced by " + advanced + " s over the pause");

            Velmo.stop();
            System.gc();
            if (round == 0) {
                firstObjects = objects;
            } else {
                checks.check(objects.equals(firstObjects), r + "live GL objects " + objects + ", first round " + firstObjects);
            }
            resident[round] = residentKilobytes();
            nativeHeap[round] = Probe.nativeHeapBytes() / 1024;
            System.out.println(r + objects + ", resident " + resident[round] + " KiB, native heap " + nativeHeap[round]
                    + " KiB");
        }
        // Resident memory and the native heap still move by a megabyte or two from round to
        // round (the VM's code cache and compilers, the GL driver's threads, pages the system
        // takes back now and then): the middle of the second quarter of the rounds against the
        // middle of the last quarter, ten rounds apart in the test's twenty. A surface, a
        // context or a model left behind each round costs megabytes a round; the noise alone
        // reached 8.8 MB of resident memory on a loaded two-core machine (80 rounds on a quieter
        // one: the native heap between 42 and 54 MB with no trend), so the bounds sit above it.
        int quarter = rounds / 4;
        long residentGrowth = median(resident, rounds - quarter, rounds) - median(resident, quarter, 2 * quarter);
        long heapGrowth = median(nativeHeap, rounds - quarter, rounds) - median(nativeHeap, quarter, 2 * quarter);
        System.out.println("ExampleHostCheck: " + rounds + " rounds in " + (System.currentTimeMillis() - startMillis)
                + " ms; from the second to the last quarter of the rounds resident memory " + signed(residentGrowth)
                + " KiB, native heap in use " + signed(heapGrowth) + " KiB");
        // (AddressSanitizer keeps freed memory in quarantine: there, leaks are its own to report.)
        boolean sanitized = Boolean.getBoolean("velmo.sanitized");
        checks.check(sanitized || quarter < 2 || residentGrowth < 16 * 1024, "resident memory grew by " + residentGrowth + " KiB");
        checks.check(sanitized || quarter < 2 || heapGrowth < 10 * 1024, "native heap in use grew by " + heapGrowth + " KiB");
        onUi(() -> host.frame().dispose());
        System.exit(0);
    }
}
