package jp.example.usagi;

/**
 * An activity without the native library's methods, for the tests of a Java side that lacks them. The
 * one method here shares a name with a contract method but not its signature, so a lookup by name alone
 * would wrongly find it.
 */
public class EmptyActivity {
    public static boolean called = false;

    public static void showReview(int packageId) {
        called = true;
    }

    public static boolean isInstalled() {
        called = true;
        return true;
    }
}
