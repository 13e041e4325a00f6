pragma ComponentBehavior: Bound
import QtQuick
import Solvantine.Ui

// The view's content from its first frame until the root frame is built: the page background and
// the home's loading skeleton, still. Plain Qt Quick rectangles, so that its first frame waits
// neither for the controls' types, which load meanwhile, nor for painting.
Rectangle {
    id: scene
    objectName: "startScene"

    required property color skeletonColor

    color: AppTheme.pageBackground

    component Block: Rectangle {
        height: 12
        color: scene.skeletonColor
    }

    // Where the home's skeleton stands, below its header.
    Column {
        x: ViewHelpers.pageSidePadding(scene.width)
        y: 141
        width: Math.max(0, scene.width - 2 * x)

        Block { width: parent.width; height: 300; radius: 30 }

        Item { width: 1; height: 24 }

        Repeater {
            model: 3

            Column {
                id: section
                width: parent.width

                Item {
                    width: section.width
                    height: 12

                    Block { width: 5; radius: 5 }
                    Block { x: 15; width: 132; radius: 7 }
                    Block { anchors.right: parent.right; width: 70; radius: 18 }
                }

                Item { width: 1; height: 12 }

                Item {
                    width: section.width
                    height: 190
                    clip: true

                    Row {
                        spacing: 14

                        Repeater {
                            model: 6

                            Column {
                                width: 128

                                Block { width: 128; height: 190 - 10 - 12 - 7 - 12; radius: 18 }
                                Item { width: 1; height: 10 }
                                Block { width: 92; radius: 7 }
                                Item { width: 1; height: 7 }
                                Block { width: 64; radius: 6 }
                            }
                        }
                    }
                }

                Item { width: 1; height: 24 }
            }
        }
    }
}
