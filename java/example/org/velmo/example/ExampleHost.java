package org.velmo.example;

import java.awt.BorderLayout;
import java.awt.Dimension;
import java.awt.event.WindowAdapter;
import java.awt.event.WindowEvent;
import java.io.File;
import java.util.List;
import java.util.concurrent.CopyOnWriteArrayList;
import java.util.function.Consumer;
import javax.swing.JFileChooser;
import javax.swing.JFrame;
import javax.swing.JMenu;
import javax.swing.JMenuBar;
import javax.swing.JMenuItem;
import javax.swing.JScrollPane;
import javax.swing.JTextArea;
import javax.swing.SwingUtilities;
import org.velmo.Velmo;

/**
 * A desktop host of the velmo module, built the way an Android app embeds it: a window with a
 * canvas the module draws into ({@link ModuleCanvas}: its surface and the mouse as fingers),
 * menus that send the host commands, and the module's messages in a text pane.
 *
 * <p>Usage: {@code java -Dvelmo.library=.../libvelmo.so -cp velmo.jar:velmo-example.jar
 * org.velmo.example.ExampleHost [PACKAGE.dat] [DATA_DIR]}. The package named first is loaded once
 * the module has started; the data folder defaults to a "velmo-example" folder in the temporary
 * folder.
 */
public final class ExampleHost {
    /** Environments the menu offers (the type texts of setEnviromentType). */
    private static final String[] ENVIRONMENTS = {
        "Breadshop", "City", "Clothshop", "Dinosaur", "Farm", "Forest", "Fruitshop", "Galaxy", "Grassland",
        "Kitchen", "Lake", "Landmark", "Livingroom", "Roomnodesk", "Sea", "Stadium", "Table"
    };

    private static final List<Consumer<String>> LISTENERS = new CopyOnWriteArrayList<>();

    private final JFrame frame;
    private final ModuleCanvas canvas;
    private final JTextArea messages = new JTextArea(6, 40);
    private String packagePath;

    /** The receiving class's method: the module calls it on its own thread, for every message. */
    public static void velmoMessageToNative(String message) {
        for (Consumer<String> listener : LISTENERS) listener.accept(message);
    }

    /** Hears every message the module sends (on the module's thread: do not block it). */
    public static void addMessageListener(Consumer<String> listener) {
        LISTENERS.add(listener);
    }

    public static void removeMessageListener(Consumer<String> listener) {
        LISTENERS.remove(listener);
    }

    /** Builds the window (on the AWT event thread); {@link #show} puts it on screen. */
    public ExampleHost(int width, int height, String packagePath) {
        this.packagePath = packagePath;
        canvas = new ModuleCanvas(width, height);
        messages.setEditable(false);
        frame = new JFrame("velmo example host");
        frame.setDefaultCloseOperation(JFrame.DISPOSE_ON_CLOSE);
        frame.setJMenuBar(menus());
        frame.getContentPane().add(canvas, BorderLayout.CENTER);
        JScrollPane pane = new JScrollPane(messages);
        pane.setPreferredSize(new Dimension(width, 110));
        frame.getContentPane().add(pane, BorderLayout.SOUTH);
        frame.pack();
        addMessageListener(message -> SwingUtilities.invokeLater(() -> messages.append(message + "\n")));
    }

    public JFrame frame() {
        return frame;
    }

    public ModuleCanvas canvas() {
        return canvas;
    }

    public void show() {
        frame.setVisible(true);
    }

    private static void command(String method, String argument) {
        Velmo.sendMessage("JavaAPI", method, argument);
    }

    private JMenuItem item(String title, Runnable action) {
        JMenuItem item = new JMenuItem(title);
        item.addActionListener(e -> action.run());
        return item;
    }

    private JMenuBar menus() {
        JMenu model = new JMenu("Model");
        model.add(item("Load sample", () -> loadPackage(packagePath)));
        model.add(item("Load package...", this::choosePackage));
        model.add(item("Unload", () -> command("unloadAsset", null)));
        model.addSeparator();
        model.add(item("Reset view", () -> command("resetView", null)));
        model.add(item("Play action", () -> command("playAction", null)));
        model.add(item("Play sound", () -> command("playSound", null)));
        model.add(item("Play voice", () -> command("playVoice", null)));

        JMenu environment = new JMenu("Environment");
        for (String type : ENVIRONMENTS) environment.add(item(type, () -> command("setEnviromentType", type)));
        environment.addSeparator();
        environment.add(item("None", () -> command("clearEnviroment", null)));

        JMenuBar bar = new JMenuBar();
        bar.add(model);
        bar.add(environment);
        return bar;
    }

    private void loadPackage(String path) {
        if (path == null || path.isEmpty()) {
            choosePackage();
            return;
        }
        command("loadAsset", new File(path).getAbsolutePath());
    }

    private void choosePackage() {
        JFileChooser chooser = new JFileChooser(packagePath == null ? null : new File(packagePath).getParentFile());
        if (chooser.showOpenDialog(frame) == JFileChooser.APPROVE_OPTION) {
            packagePath = chooser.getSelectedFile().getAbsolutePath();
            loadPackage(packagePath);
        }
    }

    public static void main(String[] args) throws Exception {
        String packagePath = args.length > 0 ? args[0] : null;
        String dataDir =
                args.length > 1 ? args[1] : new File(System.getProperty("java.io.tmpdir"), "velmo-example").getPath();
        new File(dataDir).mkdirs();
        // The window first, so its pane hears the start-up messages: packing it gives the canvas
        // its native window, which becomes the module's surface (kept for start).
        ExampleHost[] host = new ExampleHost[1];
        SwingUtilities.invokeAndWait(() -> host[0] = new ExampleHost(640, 480, packagePath));
        command("setMessageActivity", ExampleHost.class.getName());
        Velmo.start(dataDir, 640, 480);
        SwingUtilities.invokeLater(
                () -> {
                    host[0].frame.addWindowListener(
                            new WindowAdapter() {
                                @Override
                                public void windowClosed(WindowEvent e) {
                                    Velmo.stop();
                                    System.exit(0);
                                }
                            });
                    host[0].show();
                    if (packagePath != null) host[0].loadPackage(packagePath);
                });
    }
}
