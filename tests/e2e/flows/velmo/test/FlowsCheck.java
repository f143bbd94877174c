package velmo.test;

import java.awt.Canvas;
import java.awt.Dimension;
import java.awt.EventQueue;
import java.awt.event.ComponentAdapter;
import java.awt.event.ComponentEvent;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import javax.swing.JFrame;
import org.velmo.Velmo;

/**
 * The module's flows as a host drives them through the Java facade, on a real X server: a
 * window with a canvas as the surface, the receiver named before start, then the flow's
 * commands, each awaited by its message; the module's screenshots are written for the test to
 * look at. Every message received is printed as "message: TEXT"; the module's log goes to
 * standard error.
 *
 * <p>Usage: FlowsCheck model DATA_DIR PACKAGE OUT_DIR. Exit code 0 when every awaited message
 * came (within 30 s each).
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
            Thread.sleep(300);  // a few frames with the model and its clip playing
            screenshot(out + "/model.png");
            Velmo.sendMessage("JavaAPI", "playVoice", null);
            Thread.sleep(300);
        }
        EventQueue.invokeAndWait(() -> frame[0].dispose());
        Velmo.stop();
        System.exit(MESSAGES.isEmpty() ? 0 : 2);
    }
}
