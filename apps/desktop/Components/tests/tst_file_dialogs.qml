import QtCore
import QtQuick
import QtQuick.Controls
import QtTest
import Tolm

// The program's own file dialogs where no desktop file chooser answers (Qt
// Quick's, as here): they open in the home folder, not at "/" or in the
// working folder, a Save dialog offers the name and its button says Save,
// in English and Spanish.
Item {
    id: root
    width: 900
    height: 640

    readonly property url home: StandardPaths.writableLocation(StandardPaths.HomeLocation)

    // As the program's windows do: Qt Quick's dialog draws with the
    // window's palette.
    Binding {
        target: root.Window.window
        when: root.Window.window !== null
        property: "palette"
        value: Theme.palette
    }

    Component {
        id: saveComponent
        SaveFileDialog { title: "Save the recovery key" }
    }
    Component {
        id: folderComponent
        ChooseFolderDialog { title: "Choose a folder"; acceptLabel: "Use as Destination" }
    }

    TestCase {
        name: "FileDialogs"
        when: windowShown

        // The list of the Qt Quick dialog shown in the window's overlay.
        function shownList() {
            const overlay = root.Overlay.overlay
            for (let i = 0; i < overlay.children.length; ++i) {
                if (!overlay.children[i].visible)
                    continue
                const list = findChild(overlay.children[i], "fileDialogListView")
                              || findChild(overlay.children[i], "folderDialogListView")
                if (list)
                    return list
            }
            return null
        }
        function shownDialog() {
            const list = shownList()
            let item = list
            while (item && item.parent !== root.Overlay.overlay)
                item = item.parent
            return item
        }
        // The texts of the visible buttons (or of every visible text) under
        // `item`.
        function texts(item, buttonsOnly) {
            let found = []
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i]
                if (!child.visible)
                    continue
                if (child.text !== undefined && typeof child.text === "string" && child.text !== ""
                        && (!buttonsOnly || child.clicked !== undefined))
                    found.push(child.text)
                found = found.concat(texts(child, buttonsOnly))
            }
            return found
        }
        function buttonTexts(item) { return texts(item, true) }

        function cleanup() {
            testSupport.setLanguage("en")
            testSupport.setDark(false)
        }

        function test_theSaveDialogOpensAtHomeWithTheNameAndSaysSave_data() {
            const english = { language: "en", verb: "Save", cancel: "Cancel",
                              words: ["File name", "Filter", "All Files (*)"] }
            // Qt's own texts too: the buttons from Qt's catalogue, the rest
            // from the program's where Qt's lacks them.
            const spanish = { language: "es", verb: "Guardar", cancel: "Cancelar",
                              words: ["Nombre del archivo", "Filtro", "Todos los archivos (*)"] }
            let rows = []
            for (const look of [english, spanish])
                for (const dark of [false, true])
                    rows.push(Object.assign({ tag: look.language + (dark ? "-dark" : "-light"), dark: dark }, look))
            return rows
        }
        function test_theSaveDialogOpensAtHomeWithTheNameAndSaysSave(data) {
            testSupport.setLanguage(data.language)
            testSupport.setDark(data.dark)
            const dialog = createTemporaryObject(saveComponent, root)
            dialog.openFor("tolm-recovery-key.txt")
            tryVerify(() => shownDialog() !== null, 5000, "the dialog is shown")
            const shown = shownDialog()
            compare(String(dialog.currentFolder), String(root.home))
            verify(String(dialog.currentFolder) !== "file:///")
            compare(String(shownList().model.folder), String(root.home))
            compare(findChild(shown, "fileNameTextField").text, "tolm-recovery-key.txt")
            const buttons = buttonTexts(shown)
            verify(buttons.indexOf(data.verb) >= 0, buttons.join(", "))
            verify(buttons.indexOf(data.cancel) >= 0, buttons.join(", "))
            verify(buttons.indexOf("Open") < 0 && buttons.indexOf("Abrir") < 0, buttons.join(", "))
            const shownTexts = texts(shown, false)
            for (const word of data.words)
                verify(shownTexts.indexOf(word) >= 0, word + " in " + shownTexts.join(", "))
            testSupport.shot(root, "fallback-save-dialog-" + (data.dark ? "dark" : "light") + "-" + data.language)
            dialog.close()
        }

        function test_theFolderDialogOpensAtHome() {
            const dialog = createTemporaryObject(folderComponent, root)
            dialog.open()
            tryVerify(() => shownDialog() !== null, 5000, "the dialog is shown")
            compare(String(dialog.currentFolder), String(root.home))
            compare(String(shownList().model.folder), String(root.home))
            verify(buttonTexts(shownDialog()).indexOf("Use as Destination") >= 0, buttonTexts(shownDialog()).join(", "))
            dialog.close()
        }
    }
}
