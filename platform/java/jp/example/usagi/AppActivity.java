package jp.example.usagi;

import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Set;

/**
 * The contract side of the activity for the JNI tests: the six static methods the native library calls,
 * each recording its name and arguments so that a test can read back exactly what arrived.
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

    /** Back to a fresh activity: no calls, nothing installed, no throwing. */
    public static void reset() {
        calls.clear();
        installed.clear();
        throwOnCall = false;
        countOnly = false;
        count = 0;
    }
}
