package velmo.test;

import java.awt.Canvas;
import java.awt.Dimension;
import java.awt.EventQueue;
import java.awt.event.ComponentAdapter;
import java.awt.event.ComponentEvent;
import java.io.File;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import javax.imageio.ImageIO;
import javax.swing.JFrame;
import org.velmo.Velmo;

/**
 * The module's flows as a host drives them through the Java facade, on a real X server: a
 * window with a canvas as the surface, the receiver named before start, then the flow's
 * commands, each awaited by its message; the module's screenshots are written for the test to
 * look at. Every message received is printed as "message: TEXT"; the module's log goes to
 * standard error.
 *
 * <p>Usage: FlowsCheck model DATA_DIR PACKAGE OUT_DIR, or FlowsCheck ar DATA_DIR PICTURE,AR_PACKAGE
 * OUT_DIR. Exit code 0 when every awaited message came (within 30 s each), in order, and no
 * other.
 */
public final class FlowsCheck {
    // Not WIDTH and HEIGHT: inside a Component those names are ImageObserver's flags (1 and 2).
    private static final int SURFACE_WIDTH = 640;
    private static final int SURFACE_HEIGHT = 360;
    private static final BlockingQueue<String> MESSAGES = new LinkedBlockingQueue<>();

    private FlowsCheck() {}

    /** The receiver the host names with setMessageActivity. */
    public static void velmoMessageToNative(String message) {
        System.out.println("message: " + message);
        System.out.flush();
        MESSAGES.add(message);
    }

    private static void await(String message) throws InterruptedException {
        String got = MESSAGES.poll(30, TimeUnit.SECONDS);
        if (got == null || !got.equals(message)) {
            System.err.println("FlowsCheck FAILED: awaited " + message + ", got " + got);
            System.exit(1);
        }
    }

    private static void screenshot(String path) {
        if (!Velmo.screenshot(path)) {
            System.err.println("FlowsCheck FAILED: no screenshot " + path);
            System.exit(1);
        }
    }

    /** Lets `count` frames pass: each screenshot waits for the next frame drawn. */
    private static void frames(String out, int count) {
        for (int i = 0; i < count; ++i) screenshot(out + "/frame.png");
    }

    /**
     * A recognised picture: loadAR with the list (a picture and an AR package) while a camera
     * thread pushes a plain table top; the first picture of the list is put on the table
     * ("ar-table.png" before it; recognised: "ar-found.png"), taken away again (lost: "ar-lost.png", the object in the
     * front model view).
     */
    private static void arFlow(String list, String out) throws Exception {
        byte[] empty = TableTopCamera.frame(null);
        byte[] withPicture = TableTopCamera.frame(ImageIO.read(new File(list.substring(0, list.indexOf(',')))));
        TableTopCamera camera = new TableTopCamera();
        camera.show(empty);
        camera.start();
        Velmo.sendMessage("JavaAPI", "loadAR", list);
        await("MSG_Load_AR_Complete");
        frames(out, 10);
        screenshot(out + "/ar-table.png");
        camera.show(withPicture);
        String name = new File(list.substring(0, list.indexOf(','))).getName();
        await("MSG_AR_Reg_" + name.substring(0, name.indexOf('.')));
        frames(out, 20);  // the object on the picture, its clip playing
        screenshot(out + "/ar-found.png");
        camera.show(empty);
        await("MSG_AR_Lost");
        frames(out, 5);
        screenshot(out + "/ar-lost.png");
        camera.stop();
    }

    /** A canvas that is the module's surface from when it is on screen at its size until it goes. */
    private static final class Surface extends Canvas {
        private static final long serialVersionUID = 1L;

        Surface() {
            setPreferredSize(new Dimension(SURFACE_WIDTH, SURFACE_HEIGHT));
            setIgnoreRepaint(true);
            addComponentListener(
                    new ComponentAdapter() {
                        @Override
                        public void componentResized(ComponentEvent e) {
                            if (isDisplayable()) Velmo.surfaceChanged(getWidth(), getHeight());
                        }
                    });
        }

        @Override
        public void removeNotify() {
            Velmo.surfaceDestroyed();
            super.removeNotify();
        }
    }

    public static void main(String[] args) throws Exception {
        String flow = args[0];
        String data = args[1];
        String pack = args[2];
        String out = args[3];
        JFrame[] frame = new JFrame[1];
        Surface surface = new Surface();
        EventQueue.invokeAndWait(() -> {
            frame[0] = new JFrame("velmo flows");
            frame[0].getContentPane().add(surface);
            frame[0].pack();
            frame[0].setVisible(true);
        });
        // The canvas's own window at its size before the module draws into it.
        for (int i = 0; i < 200 && surface.getWidth() != SURFACE_WIDTH; ++i) Thread.sleep(10);
        EventQueue.invokeAndWait(() -> Velmo.setSurface(surface, SURFACE_WIDTH, SURFACE_HEIGHT));
        Velmo.sendMessage("JavaAPI", "setMessageActivity", FlowsCheck.class.getName());
        Velmo.start(data, SURFACE_WIDTH, SURFACE_HEIGHT);
        await("MSG_INIT_Complete");
        await("MSG_Version_" + Velmo.getVersion());
        if (flow.equals("model")) {
            Velmo.sendMessage("JavaAPI", "loadAsset", pack);
            await("MSG_Load_Model_Complete");
            frames(out, 20);  // the model placed, its clip playing
            screenshot(out + "/model.png");
            // Then an environment of the catalogue, with its life: two pictures 15 frames apart.
            Velmo.sendMessage("JavaAPI", "setEnviromentType", "Sea");
            frames(out, 15);
            screenshot(out + "/sea-1.png");
            frames(out, 15);
            screenshot(out + "/sea-2.png");
        } else if (flow.equals("ar")) {
            arFlow(pack, out);
        }
        EventQueue.invokeAndWait(() -> frame[0].dispose());
        Velmo.stop();
        System.exit(MESSAGES.isEmpty() ? 0 : 2);
    }
}
