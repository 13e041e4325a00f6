pragma ComponentBehavior: Bound
import QtQuick
import Solvantine.Catalogue

// Stands where the hero and the rows will be while the first titles load: grey blocks with a
// highlight band sweeping through all of them at once.
Item {
    id: skeleton
    objectName: "loadingSkeleton"

    property color baseColor: "#111D2A"
    property color highlightColor: "#26394A"
    property int period: 1450
    // 0 to 1 once per period; every block reads the same value.
    property real phase

    implicitHeight: content.implicitHeight

    NumberAnimation on phase {
        from: 0
        to: 1
        duration: skeleton.period
        loops: Animation.Infinite
        running: skeleton.visible
    }

    component Block: ShimmerBlock {
        implicitHeight: 12
        phase: skeleton.phase
        baseColor: skeleton.baseColor
        highlightColor: skeleton.highlightColor
    }

    Column {
        id: content
        width: parent.width

        Block {
            objectName: "skeletonHero"
            width: parent.width
            height: 300
            radius: 30
        }

        Item { width: 1; height: 24 }

        Repeater {
            model: 3

            Column {
                width: content.width

                Row {
                    width: parent.width
                    height: 12

                    Block { width: 5; radius: 5 }
                    Item { width: 10; height: 1 }
                    Block { width: 132; radius: 7 }
                    Item { width: Math.max(0, parent.width - 5 - 10 - 132 - 70); height: 1 }
                    Block { width: 70; radius: 18 }
                }

                Item { width: 1; height: 12 }

                Item {
                    width: parent.width
                    height: 190
                    clip: true

                    Row {
                        spacing: 14

                        Repeater {
                            model: 6

                            Column {
                                objectName: "skeletonCard"
                                width: 128
                                height: 190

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
