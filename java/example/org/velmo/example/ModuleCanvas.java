package org.velmo.example;

import java.awt.Canvas;
import java.awt.Color;
import java.awt.Dimension;
import java.awt.Graphics;
import java.awt.GraphicsConfiguration;
import java.awt.event.ComponentAdapter;
import java.awt.event.ComponentEvent;
import java.awt.event.InputEvent;
import java.awt.event.MouseAdapter;
import java.awt.event.MouseEvent;
import java.awt.event.MouseWheelEvent;
import javax.swing.SwingUtilities;
import javax.swing.Timer;
import org.velmo.Velmo;

/**
 * The canvas the module draws into, wired the way an Android view wires its surface and touches:
 * the canvas's native window is the module's surface from {@code addNotify} (Velmo.setSurface)
 * to {@code removeNotify} (Velmo.surfaceDestroyed), its resizes are Velmo.surfaceChanged, and the
 * mouse stands in for fingers:
 *
 * <ul>
 *   <li>a left-button drag is one finger (pointer id 0);
 *   <li>a right-button drag is a pinch: two fingers, the pointer and its mirror image through the
 *       canvas's centre;
 *   <li>the wheel is a short pinch round the centre, each step 10% wider or narrower;
 *   <li>a double click is a double tap (two touch starts in quick succession).
 * </ul>
 *
 * <p>AWT paints nothing here: the module's frames are the canvas's content.
 */
public final class ModuleCanvas extends Canvas {
    private static final long serialVersionUID = 1L;
    private static final int FINGER = 0;
    private static final int MIRROR = 1;

    private boolean pinching;
    private int wheelPinches;

    public ModuleCanvas(int width, int height) {
        setPreferredSize(new Dimension(width, height));
        setBackground(Color.BLACK);
        setIgnoreRepaint(true);
        addComponentListener(
                new ComponentAdapter() {
                    @Override
                    public void componentResized(ComponentEvent e) {
                        if (isDisplayable() && getWidth() > 0 && getHeight() > 0) {
                            Velmo.surfaceChanged(pixels(getWidth()), pixels(getHeight()));
                        }
                    }
                });
        MouseAdapter mouse = new Mouse();
        addMouseListener(mouse);
        addMouseMotionListener(mouse);
        addMouseWheelListener(mouse);
    }

    @Override
    public void addNotify() {
        super.addNotify();
        Velmo.setSurface(this, pixels(getWidth()), pixels(getHeight()));
    }

    @Override
    public void removeNotify() {
        // Returns once the module no longer draws into the native window AWT is about to destroy.
        Velmo.surfaceDestroyed();
        super.removeNotify();
    }

    @Override
    public void paint(Graphics g) {}

    @Override
    public void update(Graphics g) {}

    /** AWT's sizes and mouse positions are in user-space units; the surface counts device pixels. */
    private float scale() {
        GraphicsConfiguration configuration = getGraphicsConfiguration();
        return configuration == null ? 1.0f : (float) configuration.getDefaultTransform().getScaleX();
    }

    private int pixels(int size) {
        return Math.round(size * scale());
    }

    private void touch(int id, int phase, float x, float y) {
        float s = scale();
        Velmo.touch(id, phase, x * s, y * s);
    }

    private void pinchPair(int phase, float x, float y) {
        touch(FINGER, phase, x, y);
        touch(MIRROR, phase, getWidth() - x, getHeight() - y);
    }

    private final class Mouse extends MouseAdapter {
        @Override
        public void mousePressed(MouseEvent e) {
            if (SwingUtilities.isRightMouseButton(e)) {
                pinching = true;
                pinchPair(Velmo.TOUCH_BEGAN, e.getX(), e.getY());
                return;
            }
            if (!SwingUtilities.isLeftMouseButton(e)) return;
            if (e.getClickCount() >= 2) {
                // The first click may lie further back than a double tap allows: a quick tap
                // right before this press makes the two starts the module counts.
                touch(FINGER, Velmo.TOUCH_BEGAN, e.getX(), e.getY());
                touch(FINGER, Velmo.TOUCH_ENDED, e.getX(), e.getY());
            }
            touch(FINGER, Velmo.TOUCH_BEGAN, e.getX(), e.getY());
        }

        @Override
        public void mouseDragged(MouseEvent e) {
            if (pinching) {
                pinchPair(Velmo.TOUCH_MOVED, e.getX(), e.getY());
            } else if ((e.getModifiersEx() & InputEvent.BUTTON1_DOWN_MASK) != 0) {
                touch(FINGER, Velmo.TOUCH_MOVED, e.getX(), e.getY());
            }
        }

        @Override
        public void mouseReleased(MouseEvent e) {
            if (pinching && SwingUtilities.isRightMouseButton(e)) {
                pinching = false;
                pinchPair(Velmo.TOUCH_ENDED, e.getX(), e.getY());
            } else if (SwingUtilities.isLeftMouseButton(e)) {
                touch(FINGER, Velmo.TOUCH_ENDED, e.getX(), e.getY());
            }
        }

        @Override
        public void mouseWheelMoved(MouseWheelEvent e) {
            if (pinching || wheelPinches > 0) return;
            float cx = getWidth() / 2.0f;
            float cy = getHeight() / 2.0f;
            float from = Math.min(getWidth(), getHeight()) / 4.0f;
            float to = e.getWheelRotation() < 0 ? from * 1.1f : from / 1.1f;
            touch(FINGER, Velmo.TOUCH_BEGAN, cx - from, cy);
            touch(MIRROR, Velmo.TOUCH_BEGAN, cx + from, cy);
            // The spread lands a frame after the start (the module pairs the two fingers first).
            wheelPinches++;
            Timer later =
                    new Timer(
                            40,
                            event -> {
                                touch(FINGER, Velmo.TOUCH_MOVED, cx - to, cy);
                                touch(MIRROR, Velmo.TOUCH_MOVED, cx + to, cy);
                                touch(FINGER, Velmo.TOUCH_ENDED, cx - to, cy);
                                touch(MIRROR, Velmo.TOUCH_ENDED, cx + to, cy);
                                wheelPinches--;
                            });
            later.setRepeats(false);
            later.start();
        }
    }
}
