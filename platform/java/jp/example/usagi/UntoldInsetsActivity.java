package jp.example.usagi;

/**
 * An activity that answers the safe insets when asked but has no way to tell of a change (it declares
 * no native method), as one built before the game listened for changes would.
 */
public class UntoldInsetsActivity {
    public static int[] getSafeInsets() {
        return new int[] {24, 0, 0, 0};
    }
}
