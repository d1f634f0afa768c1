'''A scripted PackageKit for the tests of the software updates.

Parameters (JSON):
  updates          package ids that GetUpdates reports (default none)
  refresh_error    [code, details]: RefreshCache fails with this error
  updates_error    [code, details]: GetUpdates fails with this error
  install_refused  true: polkit refuses UpdatePackages (not-authorized)
  install_error    [code, details]: UpdatePackages fails with this error

Each transaction is the object /tx<N>, N counting from 1, so a test can read
the calls one transaction recorded.
'''

import dbus

BUS_NAME = 'org.freedesktop.PackageKit'
MAIN_OBJ = '/org/freedesktop/PackageKit'
MAIN_IFACE = 'org.freedesktop.PackageKit'
SYSTEM_BUS = True
TRANSACTION_IFACE = 'org.freedesktop.PackageKit.Transaction'

EXIT_SUCCESS = 1
EXIT_FAILED = 2
INFO_NORMAL = 5
ERROR_NOT_AUTHORIZED = 48

scenario = {}
transactions = [0]


def finish(transaction, exit_code):
    transaction.EmitSignal(TRANSACTION_IFACE, 'Finished', 'uu', [dbus.UInt32(exit_code), dbus.UInt32(7)])


def fail(transaction, code, details):
    transaction.EmitSignal(TRANSACTION_IFACE, 'ErrorCode', 'us', [dbus.UInt32(code), details])
    finish(transaction, EXIT_FAILED)


def refresh_cache(self, force):
    if 'refresh_error' in scenario:
        fail(self, *scenario['refresh_error'])
        return
    finish(self, EXIT_SUCCESS)


def get_updates(self, filters):
    if 'updates_error' in scenario:
        fail(self, *scenario['updates_error'])
        return
    for package_id in scenario.get('updates', []):
        self.EmitSignal(TRANSACTION_IFACE, 'Package', 'uss', [dbus.UInt32(INFO_NORMAL), package_id, 'an update'])
    finish(self, EXIT_SUCCESS)


def update_packages(self, flags, package_ids):
    if scenario.get('install_refused'):
        fail(self, ERROR_NOT_AUTHORIZED, 'Failed to obtain authentication.')
        return
    if 'install_error' in scenario:
        fail(self, *scenario['install_error'])
        return
    finish(self, EXIT_SUCCESS)


def create_transaction(self):
    transactions[0] += 1
    path = '/tx%d' % transactions[0]
    self.AddObject(path, TRANSACTION_IFACE, {}, [
        ('RefreshCache', 'b', '', refresh_cache),
        ('GetUpdates', 't', '', get_updates),
        ('UpdatePackages', 'tas', '', update_packages),
    ])
    return dbus.ObjectPath(path)


def load(mock, parameters):
    scenario.update(parameters)
    mock.AddProperties(MAIN_IFACE, {
        'VersionMajor': dbus.UInt32(1),
        'VersionMinor': dbus.UInt32(2),
        'VersionMicro': dbus.UInt32(6),
        'BackendName': 'aptcc',
    })
    mock.AddMethods(MAIN_IFACE, [('CreateTransaction', '', 'o', create_transaction)])
