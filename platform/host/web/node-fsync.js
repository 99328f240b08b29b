// emscripten's library for node builds: fsync as node's own. Under Asyncify, emscripten's
// fd_sync asks the file's mount to sync, which the raw node file system (NODERAWFS) does
// not have, and fails on every fsync; the file's node descriptor can be synced directly.
mergeInto(LibraryManager.library, {
  fd_sync__deps: ['$SYSCALLS'],
  fd_sync: function (fd) {
    try {
      var stream = SYSCALLS.getStreamFromFD(fd);
      if (stream.nfd !== undefined) require('fs').fsyncSync(stream.nfd);
      return 0;
    } catch (e) {
      return e.code === 'EBADF' ? 8 : 29;  // wasi's EBADF, else EIO
    }
  },
});
