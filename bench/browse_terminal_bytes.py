#!/usr/bin/python3
# Bytes the terminal front end sends per PgDn in TAVO's browse screen: starts the program on a
# pseudo-terminal of 80x25 (xterm-256color) in a copy of the sample set, opens CLIENTS.PRJ from
# the main menu and counts the output after each of ten PgDn presses (diff-based drawing sends
# only the changed cells). Prints the counts; asserts nothing.
#
#   bench/browse_terminal_bytes.py build-release/bin/tavo COPY_OF_DEMO_TAVO
import fcntl, os, pty, select, struct, sys, termios, time
exe, d = os.path.abspath(sys.argv[1]), sys.argv[2]
pid, fd = pty.fork()
if pid == 0:
    os.chdir(d)
    os.environ['TERM'] = 'xterm-256color'
    fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack('HHHH', 25, 80, 0, 0))  # before the program looks
    os.execv(exe, [exe])
fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack('HHHH', 25, 80, 0, 0))
# Reads everything the program writes for `t` seconds; returns the byte count.
def drain(t):
    n = 0
    end = time.time() + t
    while time.time() < end:
        r, _, _ = select.select([fd], [], [], 0.05)
        if r:
            try:
                n += len(os.read(fd, 65536))
            except OSError:
                break
    return n

drain(2.0)
os.write(fd, b'\r'); drain(2.0)        # main-menu item 0: the file chooser
os.write(fd, b'\x1b[B'); drain(1.0)    # CLIENTS.PRJ
os.write(fd, b'\r'); drain(4.0)        # opened and drawn
sizes = []
for i in range(10):
    os.write(fd, b'\x1b[6~'); sizes.append(drain(0.5))
print('bytes per PgDn (the clock adds about 15 bytes a second):', sizes)
os.write(fd, b'\x1b'); drain(0.5)
os.kill(pid, 15)
