# Deployment settings: fixed at build time, empty by default. The `local` preset
# points every host at the sample backend on loopback.
set(SOLVANTINE_STUDIO_API_BASE "" CACHE STRING "Studio API origin (catalogue pages, search, document mirror)")
set(SOLVANTINE_MEDIA_CACHE_BASE "" CACHE STRING "Default media cache origin")
set(SOLVANTINE_FIREBASE_API_KEY "" CACHE STRING "Firebase web API key")
set(SOLVANTINE_FIREBASE_APP_ID "" CACHE STRING "Firebase app id")
set(SOLVANTINE_FIREBASE_MESSAGING_SENDER_ID "" CACHE STRING "Firebase messaging sender id")
set(SOLVANTINE_FIREBASE_PROJECT_ID "" CACHE STRING "Firebase project id")
set(SOLVANTINE_FIREBASE_AUTH_DOMAIN "" CACHE STRING "Firebase auth domain")
set(SOLVANTINE_FIREBASE_STORAGE_BUCKET "" CACHE STRING "Firebase storage bucket")
set(SOLVANTINE_FIREBASE_AUTH_ENDPOINT "https://identitytoolkit.googleapis.com" CACHE STRING "Firebase Authentication REST origin")
set(SOLVANTINE_FIREBASE_TOKEN_ENDPOINT "https://securetoken.googleapis.com" CACHE STRING "Firebase secure token REST origin")
set(SOLVANTINE_FIRESTORE_ENDPOINT "https://firestore.googleapis.com" CACHE STRING "Cloud Firestore REST origin")
set(SOLVANTINE_SUPPORT_CHAT_USERNAME "" CACHE STRING "Support chat user name")
set(SOLVANTINE_TELEGRAM_LINK_HOSTS "t.me;telegram.me;telegram.dog" CACHE STRING "Telegram public link hosts, separated by ';'")
set(SOLVANTINE_GOOGLE_DRIVE_HOSTS "drive.google.com;docs.google.com;drive.usercontent.google.com" CACHE STRING "Google Drive hosts, separated by ';'")
set(SOLVANTINE_DROPBOX_DOMAINS "dropbox.com;dropboxusercontent.com;dl.dropboxusercontent.com" CACHE STRING "Dropbox domains, separated by ';'")
set(SOLVANTINE_TELEGRAM_API_ID "" CACHE STRING "Default Telegram API id")
set(SOLVANTINE_TELEGRAM_API_HASH "" CACHE STRING "Default Telegram API hash")
# 30 ASCII characters, authenticated with the protected session file: files written with one value
# do not open with another. Not a secret.
set(_solv_default_entropy "Solvantine/telegram-session/01")
set(SOLVANTINE_SESSION_FILE_ENTROPY "${_solv_default_entropy}" CACHE STRING
    "Authenticated data of the protected session file (30 ASCII characters)")
# Build folders configured before there was a default hold it empty.
if(SOLVANTINE_SESSION_FILE_ENTROPY STREQUAL "")
    set_property(CACHE SOLVANTINE_SESSION_FILE_ENTROPY PROPERTY VALUE "${_solv_default_entropy}")
endif()
