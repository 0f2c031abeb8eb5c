# Every value that differs per build. A release build passes its own copy:
#   cmake -DUSAGI_SETTINGS_FILE=/path/to/release-settings.cmake
# The defaults below are development values of the right form, never real credentials.

# Key of the encrypted texture archives: four 32-bit words.
set(USAGI_TEXTURE_KEY_0 "0x5c1e8a37")
set(USAGI_TEXTURE_KEY_1 "0x91b04d2f")
set(USAGI_TEXTURE_KEY_2 "0x3fa6c718")
set(USAGI_TEXTURE_KEY_3 "0xe24d09b5")

# Remote info document fetched at start-up: plain HTTP, a path ending in info.php, no query.
set(USAGI_INFO_URL "http://127.0.0.1:8765/usagi/info.php")
# Where the web page takes its info document: empty for its own server (/usagi/info.php of the
# page's origin); otherwise an http(s) address ending in info.php, which must answer the page's
# origin (CORS). A page's ?info= is taken only when the page itself is served from a loopback address.
set(USAGI_WEB_INFO_URL "")
# Store page listing all of the maker's apps.
set(USAGI_STORE_PAGE_URL "https://example.invalid/store/developer?id=usagi-dev")
# The game's own package id (review page) and share link.
set(USAGI_PACKAGE_ID "jp.example.usagi")
set(USAGI_SHARE_URL "https://example.invalid/usagi")
# Where a browser opens an app's store page (the package id follows) and, where it has no share
# sheet, the share page (the message, URL-encoded, follows).
set(USAGI_STORE_APP_URL "https://example.invalid/store/apps/details?id=")
set(USAGI_WEB_SHARE_URL "https://example.invalid/share?text=")
# The word after "#" in share messages: it names this game.
set(USAGI_SHARE_HASHTAG "うさぎ育成")

# JNI class of the Android activity, slash notation.
set(USAGI_ACTIVITY_CLASS "jp/example/usagi/AppActivity")

# Icon ads: API keys (40 lower-case hex) and spot ids (6 digits).
set(USAGI_TOP_ICON_API_KEY "0123456789abcdef0123456789abcdef01234567")
set(USAGI_TOP_ICON_SPOT_ID "100001")
set(USAGI_CENTER_ICON_API_KEY "fedcba9876543210fedcba9876543210fedcba98")
set(USAGI_CENTER_ICON_SPOT_ID "100002")

# Push service: application id (4 digits), credential id (32 alphanumerics), sender id (12 digits).
set(USAGI_PUSH_APP_ID "1234")
set(USAGI_PUSH_CREDENTIAL_ID "devCredential0123456789abcdefABC")
set(USAGI_PUSH_SENDER_ID "123456789012")
