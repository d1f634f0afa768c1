// The program's text field. A password field's dots are all alike, and a
// secret longer than its field showed a cut dot at the leading edge (the
// text is cut at the edge of its padded area, wherever a dot falls). When
// the dots run past the field, the trailing padding grows by what is left
// over, so that the text area holds a whole number of dots and the first
// one shown is whole.
import QtQuick
import QtQuick.Controls.Fusion as Fusion

Fusion.TextField {
    id: control

    // One dot's width: the hidden text is a row of equal dots.
    readonly property real dotWidth: echoMode === TextInput.Password && length > 0 ? contentWidth / length : 0
    // The text area at the usual padding.
    readonly property real dotRoom: width - leftPadding - padding
    readonly property bool dotsOverflow: dotWidth > 0 && contentWidth > dotRoom

    rightPadding: padding + (dotsOverflow ? dotRoom % dotWidth : 0)
    // The width the field asks for leaves the extra padding out: it follows
    // from the width the field is given.
    implicitWidth: implicitBackgroundWidth + leftInset + rightInset
                   || Math.max(contentWidth, placeholderSize.advanceWidth) + leftPadding + padding

    TextMetrics {
        id: placeholderSize
        font: control.font
        text: control.placeholderText
    }
}
