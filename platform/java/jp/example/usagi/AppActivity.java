package jp.example.usagi;

import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Set;

/**
 * The contract side of the activity for the JNI tests: the six static methods the native library calls,
 * each recording its name and arguments so that a test can read back exactly what arrived, and the
 * safe insets of the game's view, kept and told as the device's activity keeps and tells them.
 */
public class AppActivity {
    private static final List<String[]> calls = new ArrayList<>();
    private static final Set<String> installed = new HashSet<>();
    /** When set, every method records its call and then throws, to exercise the native clean-up. */
    private static boolean throwOnCall = false;
    /** Counts calls without keeping them, for the runs of thousands of calls. */
    private static boolean countOnly = false;
    private static int count = 0;

    private static void record(String... call) {
        count++;
        if (!countOnly) {
            calls.add(call);
        }
        if (throwOnCall) {
            throw new IllegalStateException("thrown on purpose by " + call[0]);
        }
    }

    public static void showLocalNotification(String message, int delaySeconds, int id) {
        record("showLocalNotification", message, Integer.toString(delaySeconds), Integer.toString(id));
    }

    public static void showReview(String packageId) {
        record("showReview", packageId);
    }

    public static void openTweetDialog(String message, String imagePath) {
        record("openTweetDialog", message, imagePath);
    }

    public static void trackerSendView(String screenName) {
        record("trackerSendView", screenName);
    }

    public static void openUrl(String url) {
        record("openUrl", url);
    }

    public static boolean isInstalled(String packageId) {
        record("isInstalled", packageId);
        return installed.contains(packageId);
    }

    // ---- The safe insets of the game's view ----------------------------------------------------
    //
    // On the device the activity asks, in onCreate, to be laid out under the display cut-out
    // (layoutInDisplayCutoutMode SHORT_EDGES, ALWAYS from API 30), so that the game's surface covers
    // the whole screen rather than the system boxing it away from the notch. It then listens to the
    // insets of SDL's surface view, which Android calls on the UI thread at the first layout and
    // whenever they change: a turn (the cut-out moves to another edge), system bars that show or
    // hide, a split-screen window that is resized. The listener hands the figures to
    // reportWindowInsets below:
    //
    //   surface.setOnApplyWindowInsetsListener((view, insets) -> {
    //       int top, left, bottom, right;
    //       if (Build.VERSION.SDK_INT >= 30) {
    //           Insets i = insets.getInsets(WindowInsets.Type.systemBars() | WindowInsets.Type.displayCutout());
    //           top = i.top; left = i.left; bottom = i.bottom; right = i.right;
    //       } else {
    //           // API 28 and 29: the bars and the cut-out separately; each edge keeps the deeper.
    //           DisplayCutout cut = insets.getDisplayCutout();
    //           top = Math.max(insets.getSystemWindowInsetTop(), cut == null ? 0 : cut.getSafeInsetTop());
    //           left = Math.max(insets.getSystemWindowInsetLeft(), cut == null ? 0 : cut.getSafeInsetLeft());
    //           bottom = Math.max(insets.getSystemWindowInsetBottom(), cut == null ? 0 : cut.getSafeInsetBottom());
    //           right = Math.max(insets.getSystemWindowInsetRight(), cut == null ? 0 : cut.getSafeInsetRight());
    //       }
    //       int[] at = new int[2];
    //       view.getLocationInWindow(at);
    //       View root = view.getRootView();
    //       reportWindowInsets(top, left, bottom, right, at[0], at[1], view.getWidth(), view.getHeight(),
    //                          root.getWidth(), root.getHeight());
    //       return insets;
    //   });
    //
    // Below API 28 there is no cut-out to avoid; the bars alone are reported the same way. Everything
    // from reportWindowInsets on is plain Java, the same here as on the device.

    /** Top, left, bottom, right in the view's pixels; null until the view has been laid out. */
    private static int[] safeInsets = null;
    /** The test's own answer to getSafeInsets, as is (any length, null), when set. */
    private static int[][] rawSafeInsets = null;

    /**
     * Called by the native library on the game's thread (at start, after every size change of its
     * window and after nativeSafeInsetsChanged): the insets last reported, top, left, bottom, right,
     * or null when none were.
     */
    public static int[] getSafeInsets() {
        if (throwOnCall) {
            throw new IllegalStateException("thrown on purpose by getSafeInsets");
        }
        synchronized (AppActivity.class) {
            if (rawSafeInsets != null) {
                return rawSafeInsets[0];
            }
            return safeInsets == null ? null : safeInsets.clone();
        }
    }

    /**
     * The insets of the window (top, left, bottom, right, in pixels, from the window's edges) as they
     * fall on the game's view, which lies at (viewX, viewY) in a window of windowWidth × windowHeight:
     * an inset reaches the view only as far as it passes the view's edge.
     */
    public static void reportWindowInsets(int top, int left, int bottom, int right, int viewX, int viewY,
                                          int viewWidth, int viewHeight, int windowWidth, int windowHeight) {
        reportSafeInsets(Math.max(0, top - viewY), Math.max(0, left - viewX),
                         Math.max(0, bottom - (windowHeight - viewY - viewHeight)),
                         Math.max(0, right - (windowWidth - viewX - viewWidth)));
    }

    /** Keeps the view's safe insets and tells the game, which reads them on its next frame. */
    public static void reportSafeInsets(int top, int left, int bottom, int right) {
        synchronized (AppActivity.class) {
            safeInsets = new int[] {top, left, bottom, right};
            rawSafeInsets = null;
        }
        tellInsetsChanged();
    }

    /**
     * Makes getSafeInsets answer exactly this (null, too short, anything) until the next report, and
     * tells the game.
     */
    public static void answerSafeInsets(int[] answer) {
        synchronized (AppActivity.class) {
            rawSafeInsets = new int[][] {answer};
        }
        tellInsetsChanged();
    }

    private static void tellInsetsChanged() {
        try {
            nativeSafeInsetsChanged();
        } catch (UnsatisfiedLinkError notYet) {
            // The native library has not bound its side yet (it does when it first reads the
            // insets, at start): the game reads the figures then, so nothing is lost.
        }
    }

    /** Bound by the native library: marks the insets as changed, for the game's next frame. */
    private static native void nativeSafeInsetsChanged();

    /** The calls since the last take, oldest first: each is the method name followed by its arguments. */
    public static String[][] takeCalls() {
        String[][] out = calls.toArray(new String[0][]);
        calls.clear();
        return out;
    }

    /** How many calls arrived since the last reset, kept or not. */
    public static int callCount() {
        return count;
    }

    /** Makes isInstalled answer true for this package. */
    public static void registerInstalled(String packageId) {
        installed.add(packageId);
    }

    public static void setThrowOnCall(boolean value) {
        throwOnCall = value;
    }

    public static void setCountOnly(boolean value) {
        countOnly = value;
    }

    /** Back to a fresh activity: no calls, nothing installed, no throwing, no insets. */
    public static void reset() {
        synchronized (AppActivity.class) {
            safeInsets = null;
            rawSafeInsets = null;
        }
        calls.clear();
        installed.clear();
        throwOnCall = false;
        countOnly = false;
        count = 0;
    }
}
