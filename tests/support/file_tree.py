"""What lies below a folder, for the Python tests that compare folders before and after."""
import os


def tree(folder, skip=(), with_top=False):
    """path -> (bytes, "folder" or "link TARGET", mode, owner, group) of everything below
    `folder`, links not followed; the folders named in `skip` (full paths) are left out with
    all they hold. With `with_top`, "." is `folder` itself."""
    out = {}
    for top, folders, files in os.walk(folder):
        folders[:] = [d for d in folders if os.path.join(top, d) not in skip]
        for name in folders + files:
            path = os.path.join(top, name)
            info = os.lstat(path)
            if os.path.islink(path):
                content = "link " + os.readlink(path)
            elif os.path.isdir(path):
                content = "folder"
            else:
                with open(path, "rb") as f:
                    content = f.read()
            out[os.path.relpath(path, folder)] = (content, oct(info.st_mode & 0o7777),
                                                  info.st_uid, info.st_gid)
    if with_top:
        top = os.lstat(folder)
        out["."] = ("folder", oct(top.st_mode & 0o7777), top.st_uid, top.st_gid)
    return out
