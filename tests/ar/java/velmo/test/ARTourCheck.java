package velmo.test;

import java.awt.image.BufferedImage;
import java.io.File;
import javax.imageio.ImageIO;
import javax.swing.SwingUtilities;
import org.velmo.Velmo;
import org.velmo.example.ExampleHost;

/**
 * A recognised picture, end to end through the Java facade, on a real X server: the example
 * host's canvas is the module's surface; a camera thread draws the sample's beach picture on a
 * table top with Java2D and pushes the frames through Velmo.pushCameraFrame; loadAR with a
 * picture and the sample AR package; the picture is shown (MSG_AR_Reg_fox_beach, the fox on
 * it), taken away (MSG_AR_Lost, the fox in the front model view), the fox is turned by a drag
 * through Velmo.touch, and takePhoto writes a JPEG of the exact size whose pixels are the
 * frame's middle three quarters.
 *
 * <p>Usage: ARTourCheck DATA_DIR AR_PACKAGE PICTURES_DIR WORK_DIR. Exit code 0 when every
 * check held.
 */
public final class ARTourCheck {
    private static final int WIDTH = 320;
    private static final int HEIGHT = 240;
    private static HostCheck host;

    private ARTourCheck() {}

    /** The fox's orange fur (not the sand, not the sky). */
    private static boolean fox(int rgb) {
        int r = (rgb >> 16) & 0xff, g = (rgb >> 8) & 0xff, b = rgb & 0xff;
        return r > 150 && r > g + 40 && g > b + 20;
    }

    private static int foxPixels(BufferedImage image) {
        return HostCheck.count(image, ARTourCheck::fox);
    }

    /** Mean difference per channel between the photo and the frame's columns from `first` on. */
    private static double difference(BufferedImage photo, BufferedImage frame, int first) {
        long sum = 0;
        for (int y = 0; y < photo.getHeight(); ++y) {
            for (int x = 0; x < photo.getWidth(); ++x) {
                int p = photo.getRGB(x, y), q = frame.getRGB(first + x, y);
                for (int shift = 0; shift <= 16; shift += 8) sum += Math.abs(((p >> shift) & 0xff) - ((q >> shift) & 0xff));
            }
        }
        return sum / (3.0 * photo.getWidth() * photo.getHeight());
    }

    public static void main(String[] args) throws Exception {
        String dataDir = args[0];
        String arPackage = args[1];
        String pictures = args[2];
        String work = args[3];
        host = new HostCheck("ARTourCheck", work);
        host.check("3.0.6".equals(Velmo.getVersion()), "the library answers");
        ExampleHost.addMessageListener(host.messages::add);
        ExampleHost[] made = new ExampleHost[1];
        SwingUtilities.invokeAndWait(() -> made[0] = new ExampleHost(WIDTH, HEIGHT, null));
        SwingUtilities.invokeAndWait(made[0]::show);

        Velmo.sendMessage("JavaAPI", "setMessageActivity", ExampleHost.class.getName());
        Velmo.start(dataDir, WIDTH, HEIGHT);
        host.await("MSG_Version_3.0.6", true);
        host.check(!Velmo.pushCameraFrame(new byte[TableTopCamera.WIDTH * TableTopCamera.HEIGHT * 4], TableTopCamera.WIDTH,
                TableTopCamera.HEIGHT, 0, 0),
                "no AR view listens before loadAR");

        byte[] empty = TableTopCamera.frame(null);
        byte[] withBeach = TableTopCamera.frame(ImageIO.read(new File(pictures, "beach.jpg")));
        TableTopCamera camera = new TableTopCamera();
        camera.show(empty);
        camera.start();

        Velmo.sendMessage("JavaAPI", "loadAR", new File(pictures, "box.png").getAbsolutePath() + "," + arPackage);
        host.await("MSG_Load_AR_Complete", true);
        camera.show(withBeach);
        host.await("MSG_AR_Reg_fox_beach", true);
        BufferedImage onPicture = host.moduleFrame();
        host.check(foxPixels(onPicture) > 150, "the fox stands on the picture: " + foxPixels(onPicture));

        camera.show(empty);
        host.await("MSG_AR_Lost", true);
        host.moduleFrame();
        BufferedImage before = host.moduleFrame();
        host.check(foxPixels(before) > 150, "the fox is in the front model view: " + foxPixels(before));

        // One finger across the canvas, each move in a frame of its own; then it glides to rest.
        Velmo.touch(0, Velmo.TOUCH_BEGAN, WIDTH * 0.75f, HEIGHT * 0.5f);
        host.moduleFrame();
        for (float x = WIDTH * 0.7f; x >= WIDTH * 0.3f; x -= WIDTH * 0.05f) {
            Velmo.touch(0, Velmo.TOUCH_MOVED, x, HEIGHT * 0.5f);
            host.moduleFrame();
        }
        Velmo.touch(0, Velmo.TOUCH_ENDED, WIDTH * 0.3f, HEIGHT * 0.5f);
        for (int i = 0; i < 60; ++i) host.moduleFrame();
        BufferedImage turned = host.moduleFrame();
        host.check(HostCheck.changedWhere(before, turned, ARTourCheck::fox) > 150, "the drag turns the front view: " + HostCheck.changedWhere(before, turned, ARTourCheck::fox));

        // The photo: the middle three quarters of the frame, all rows.
        String photoPath = work + "/photo.jpg";
        Velmo.sendMessage("JavaAPI", "takePhoto", photoPath);
        host.await("MSG_Save_Photo_Complete", true);
        BufferedImage frame = host.moduleFrame();
        BufferedImage photo = ImageIO.read(new File(photoPath));
        host.check(photo != null, "the photo decodes");
        host.check(photo.getWidth() == WIDTH * 3 / 4 && photo.getHeight() == HEIGHT,
                "the photo is " + photo.getWidth() + "x" + photo.getHeight());
        double same = difference(photo, frame, WIDTH / 8);
        double left = difference(photo, frame, WIDTH / 8 - 6), right = difference(photo, frame, WIDTH / 8 + 6);
        System.out.println("photo against the frame: " + same + " (6 columns off: " + left + ", " + right + ")");
        host.check(same < 6.0, "the photo's pixels are the frame's middle: mean difference " + same);
        // The view is mostly the plain table top: a crop 6 columns off differs only where the
        // fox is, still clearly more than JPEG's loss.
        host.check(left > 2 * same && right > 2 * same, "and not a few columns off: " + left + ", " + right);

        camera.stop();
        host.check(camera.acceptedFrames() > 10, "the module took the camera's frames: " + camera.acceptedFrames());
        Velmo.stop();
        System.out.println("ARTourCheck ok");
        System.exit(0);
    }
}
