/* An X server that takes one client of the program and refuses it every further
 * connection, through LD_PRELOAD: the server busy or gone between the program's
 * first look and the toolkit's own connection. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>

static int connected;

int connect(int fd, __CONST_SOCKADDR_ARG given, socklen_t length)
{
    static int (*real)(int, __CONST_SOCKADDR_ARG, socklen_t);
    if (!real)
        real = __extension__(int (*)(int, __CONST_SOCKADDR_ARG, socklen_t))dlsym(RTLD_NEXT, "connect");
    const struct sockaddr* address = given.__sockaddr__;
    if (address && address->sa_family == AF_UNIX) {
        const struct sockaddr_un* unix_address = (const struct sockaddr_un*)address;
        /* Abstract names start with a zero byte; both kinds name the X socket folder. */
        const char* path = unix_address->sun_path[0] ? unix_address->sun_path : unix_address->sun_path + 1;
        if (strstr(path, "/.X11-unix/")) {
            if (connected) {
                errno = ECONNREFUSED;
                return -1;
            }
            const int result = real(fd, given, length);
            if (result == 0)
                connected = 1;
            return result;
        }
    }
    return real(fd, given, length);
}
