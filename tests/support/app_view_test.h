// main() of a view test of the application's pages: besides what every view test has, the keys
// the start-up gives every page.
#pragma once

#include "app/ui/button_keys.h"
#include "tests/support/qml_scene.h"

#define SOLV_APP_VIEW_TEST_MAIN(TestClass)                        \
    int main(int argc, char** argv) {                             \
        QGuiApplication app(argc, argv);                          \
        QQuickStyle::setStyle(QStringLiteral("Material"));        \
        solv::ui::activateButtonsByEnter(app);                 \
        TestClass test;                                           \
        return QTest::qExec(&test, argc, argv);                   \
    }
