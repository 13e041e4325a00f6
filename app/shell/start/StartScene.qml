pragma ComponentBehavior: Bound
import QtQuick

// The view's content from its first frame until the root frame is built: the page background and
// the home's loading skeleton, still. A few plain rectangles, so that its first frame waits
// neither for the controls' types, which load meanwhile, nor for painting. It imports no module of
// ours (their types would be registered before the first frame): the start-up gives it the page's
// colour, the skeleton's and the page's side padding.
Rectangle {
    id: scene
    objectName: "startScene"

    required property color skeletonColor
    // The page's side padding at the scene's width (ui::pageSidePadding), kept by the start-up.
    property real sidePadding

    component Block: Rectangle {
        height: 12
        color: scene.skeletonColor
    }

    // Where the home's skeleton stands, below its header: the hero, then rows of posters under
    // their headings.
    Item {
        id: skeleton
        x: scene.sidePadding
        y: 141
        width: Math.max(0, scene.width - 2 * x)

        Block { width: skeleton.width; height: 300; radius: 30 }

        // Only what the window shows is built: rows and posters below its bottom edge would cost
        // the first frame their items and corner pictures for nothing.
        Repeater {
            model: Math.max(0, Math.min(3, Math.ceil((scene.height - skeleton.y - 324) / 238)))

            Item {
                id: row
                required property int index
                y: 324 + index * 238
                width: skeleton.width

                Block { width: 5; radius: 5 }
                Block { x: 15; width: 132; radius: 7 }
                Block { x: row.width - width; width: 70; radius: 18 }

                Repeater {
                    model: skeleton.y + row.y + 24 < scene.height ? 6 : 0

                    Block {
                        required property int index
                        x: index * 142
                        y: 24
                        width: 128
                        height: 149
                        radius: 18
                        // Whole posters only, as the row's clip would cut the last one.
                        visible: x + width <= row.width

                        Block { y: 159; width: 92; radius: 7 }
                        Block { y: 178; width: 64; radius: 6 }
                    }
                }
            }
        }
    }
}
