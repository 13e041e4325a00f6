// The deployment settings of the end-to-end build of the application: the test starts its stand-ins
// on free ports and hands their origins over in the environment. Linked in place of the baked ones.
#include <cstdlib>

#include "solvantine/build_config.h"

namespace {

const char* fromEnvironment(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

}  // namespace

namespace solv::build::deployment {

const char* const kStudioApiBase = fromEnvironment("SOLVANTINE_E2E_STUDIO_ORIGIN", "");
const char* const kMediaCacheBase = fromEnvironment("SOLVANTINE_E2E_STUDIO_ORIGIN", "");
const char* const kFirebaseApiKey = "e2e-web-api-key-000000000000000000000";
const char* const kFirebaseAppId = "1:100000000000:web:0000000000000000000000";
const char* const kFirebaseMessagingSenderId = "100000000000";
const char* const kFirebaseProjectId = "solvantine-e2e";
const char* const kFirebaseAuthDomain = "solvantine-e2e.firebaseapp.invalid";
const char* const kFirebaseStorageBucket = "solvantine-e2e.storage.invalid";
const char* const kFirebaseAuthEndpoint = fromEnvironment("SOLVANTINE_E2E_FIREBASE_ORIGIN", "");
const char* const kFirebaseTokenEndpoint = fromEnvironment("SOLVANTINE_E2E_FIREBASE_ORIGIN", "");
const char* const kFirestoreEndpoint = fromEnvironment("SOLVANTINE_E2E_FIREBASE_ORIGIN", "");

}  // namespace solv::build::deployment
