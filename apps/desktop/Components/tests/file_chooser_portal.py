'''xdg-desktop-portal's FileChooser for the file chooser's tests

SaveFile and OpenFile answer with a request object that announces, every
200 ms for 30 s, that the person chose the file given as the parameter
"chosen": the caller subscribes to the announcement only once it has the
answer, so a single early one could be missed.
'''

import dbus
from dbusmock.mockobject import get_object
from gi.repository import GLib

BUS_NAME = 'org.freedesktop.portal.Desktop'
MAIN_OBJ = '/org/freedesktop/portal/desktop'
MAIN_IFACE = 'org.freedesktop.portal.FileChooser'
SYSTEM_BUS = False


def choose(self, _parent_window, _title, _options):
    self.requests += 1
    path = '/org/freedesktop/portal/desktop/request/tolm/r%d' % self.requests
    self.AddObject(path, 'org.freedesktop.portal.Request', {}, [])
    request = get_object(path)
    results = dbus.Dictionary({'uris': dbus.Array([self.chosen], signature='s')}, signature='sv')
    left = [150]

    def announce():
        request.EmitSignal('org.freedesktop.portal.Request', 'Response', 'ua{sv}', [dbus.UInt32(0), results])
        left[0] -= 1
        return left[0] > 0

    GLib.timeout_add(200, announce)
    return dbus.ObjectPath(path)


def load(mock, parameters):
    mock.chosen = parameters.get('chosen', 'file:///tmp/chosen.txt')
    mock.requests = 0
    mock.AddProperties(MAIN_IFACE, {'version': dbus.UInt32(parameters.get('version', 3))})
    mock.AddMethods(MAIN_IFACE, [
        ('SaveFile', 'ssa{sv}', 'o', choose),
        ('OpenFile', 'ssa{sv}', 'o', choose),
    ])
