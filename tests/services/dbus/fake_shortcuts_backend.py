'''A desktop's global shortcuts backend, for the tests: what the real
xdg-desktop-portal frontend forwards to a desktop, with controls on
org.freedesktop.DBus.Mock to press and release shortcuts, close sessions as a
desktop would, and read what the frontend asked.

Parameters (JSON, -p):
  bound          {id: trigger} bound before the program asks (as after an
                 earlier run, or as the user set them in the desktop's settings)
  bind_response  BindShortcuts' response: 0 bound, 1 cancelled, 2 refused
  create_binds   true: CreateSession binds the shortcuts in its options, as
                 KDE Plasma 5.27 does; false: only BindShortcuts binds
'''

import time

import dbus

from dbusmock import MOCK_IFACE

SYSTEM_BUS = False
BUS_NAME = 'org.freedesktop.impl.portal.FcTest'
MAIN_OBJ = '/org/freedesktop/portal/desktop'
MAIN_IFACE = 'org.freedesktop.impl.portal.GlobalShortcuts'
SESSION_IFACE = 'org.freedesktop.impl.portal.Session'


def load(mock, parameters):
    mock.fc_bound = {i: {'description': i, 'trigger_description': trigger}
                     for i, trigger in parameters.get('bound', {}).items()}
    mock.fc_bind_response = int(parameters.get('bind_response', 0))
    mock.fc_create_binds = bool(parameters.get('create_binds', False))
    mock.fc_sessions = []   # open session handles, oldest first
    mock.fc_log = []        # what the frontend asked, in order
    # Reached by the session objects' Close, whose code runs outside this module.
    mock.fc_closed = lambda session_handle: closed(mock, session_handle)
    mock.AddProperties(MAIN_IFACE, dbus.Dictionary({'version': dbus.UInt32(1)}, signature='sv'))


def shortcut_list(bound):
    return dbus.Array([dbus.Struct((i, dbus.Dictionary(p, signature='sv')), signature=None)
                       for i, p in sorted(bound.items())], signature='(sa{sv})')


def add_session(self, session_handle):
    self.fc_sessions.append(session_handle)
    # The frontend closes a session through the backend's object of the same path.
    self.AddObject(session_handle, SESSION_IFACE, {}, [
        ('Close', '', '', f'objects["{MAIN_OBJ}"].fc_closed("{session_handle}")'),
    ])


def closed(self, session_handle):
    self.fc_log.append('close')
    if session_handle in self.fc_sessions:
        self.fc_sessions.remove(session_handle)
    self.RemoveObject(session_handle)


def take(self, shortcuts):
    for shortcut_id, props in shortcuts:
        self.fc_bound[str(shortcut_id)] = {
            'description': str(props.get('description', '')),
            'trigger_description': str(props.get('preferred_trigger', '')),
        }


@dbus.service.method(MAIN_IFACE, in_signature='oosa{sv}', out_signature='ua{sv}')
def CreateSession(self, handle, session_handle, app_id, options):
    self.fc_log.append('create')
    add_session(self, session_handle)
    if self.fc_create_binds and 'shortcuts' in options:
        take(self, options['shortcuts'])
    # Without "shortcuts" the 1.16 frontend logs a critical.
    return (dbus.UInt32(0), dbus.Dictionary({'shortcuts': shortcut_list(self.fc_bound)},
                                            signature='sv'))


@dbus.service.method(MAIN_IFACE, in_signature='oo', out_signature='ua{sv}')
def ListShortcuts(self, handle, session_handle):
    self.fc_log.append('list')
    return (dbus.UInt32(0), dbus.Dictionary({'shortcuts': shortcut_list(self.fc_bound)},
                                            signature='sv'))


@dbus.service.method(MAIN_IFACE, in_signature='ooa(sa{sv})sa{sv}', out_signature='ua{sv}')
def BindShortcuts(self, handle, session_handle, shortcuts, parent_window, options):
    self.fc_log.append('bind')
    if self.fc_bind_response != 0:
        return (dbus.UInt32(self.fc_bind_response), dbus.Dictionary({}, signature='sv'))
    take(self, shortcuts)
    return (dbus.UInt32(0), dbus.Dictionary({'shortcuts': shortcut_list(self.fc_bound)},
                                            signature='sv'))


def emit(self, name, shortcut_id):
    stamp = dbus.UInt64(int(time.monotonic() * 1000))
    for session_handle in self.fc_sessions:
        self.EmitSignal(MAIN_IFACE, name, 'osta{sv}',
                        [dbus.ObjectPath(session_handle), shortcut_id, stamp,
                         dbus.Dictionary({}, signature='sv')])


@dbus.service.method(MOCK_IFACE, in_signature='s', out_signature='')
def Press(self, shortcut_id):
    '''The desktop saw the shortcut's keys go down.'''
    emit(self, 'Activated', shortcut_id)


@dbus.service.method(MOCK_IFACE, in_signature='s', out_signature='')
def Release(self, shortcut_id):
    '''The desktop saw the shortcut's keys go up.'''
    emit(self, 'Deactivated', shortcut_id)


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='')
def CloseSessions(self):
    '''The desktop ends every session, as when the user revokes the shortcuts.'''
    for session_handle in list(self.fc_sessions):
        self.fc_sessions.remove(session_handle)
        self.fc_log.append('closed-by-desktop')
        dbusmock_objects()[str(session_handle)].EmitSignal(SESSION_IFACE, 'Closed', '', [])
        self.RemoveObject(session_handle)


def dbusmock_objects():
    from dbusmock import mockobject  # pylint: disable=import-outside-toplevel
    return mockobject.objects


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='as')
def Log(self):
    '''What the frontend asked, in order: create, list, bind, close.'''
    return dbus.Array(self.fc_log, signature='s')


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='u')
def OpenSessions(self):
    return dbus.UInt32(len(self.fc_sessions))


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='as')
def Bound(self):
    '''Ids bound now, with their triggers: "id=trigger".'''
    return dbus.Array([f'{i}={p["trigger_description"]}' for i, p in sorted(self.fc_bound.items())],
                      signature='s')
