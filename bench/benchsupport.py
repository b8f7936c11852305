# What the batch and folder benchmarks share: a Release build of the program, ImageMagick to
# compare with, and photograph-like JPEGs made from the sample image (enlarged, with grain).
import os
import shutil
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
GS_ICC = "/usr/share/color/icc/ghostscript"


def build_inkpair(target="inkpair"):
    """A Release build of the program (or of a benchmark of bench/, by its target name)."""
    build = os.path.join(ROOT, "build-bench")
    subprocess.run(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=Release", "-DINKPAIR_TESTS=OFF", "-DINKPAIR_BENCH=ON"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "--target", target, "--parallel", "6"],
                   check=True, stdout=subprocess.DEVNULL)
    if target == "inkpair":
        return os.path.join(build, "inkpair")
    return os.path.join(build, "bench", target)


def imagemagick():
    for name in ("magick", "convert-im6.q16", "convert"):
        path = shutil.which(name)
        if path:
            return path
    return None


class PhotoMaker:
    """Enlarges the sample image to any size, with grain, as JPEG or TIFF."""

    def __init__(self, work):
        self.tool = os.path.join(work, "makephoto")
        subprocess.run(["c++", "-O2", "-o", self.tool, os.path.join(HERE, "makephoto.cpp"),
                        "-ltiff"], check=True)
        self.ppm = os.path.join(work, "sample.ppm")
        subprocess.run(["djpeg", "-outfile", self.ppm, os.path.join(ROOT, "data", "sample.jpg")],
                       check=True)

    def jpeg(self, width, height, path, cjpeg_options=()):
        with open(self.ppm, "rb") as src:
            enlarge = subprocess.Popen([self.tool, str(width), str(height)], stdin=src,
                                       stdout=subprocess.PIPE)
            subprocess.run(["cjpeg"] + list(cjpeg_options) + ["-outfile", path],
                           stdin=enlarge.stdout, check=True)
            enlarge.stdout.close()
            enlarge.wait()
        return path

    def tiff(self, width, height, path):
        with open(self.ppm, "rb") as src:
            subprocess.run([self.tool, str(width), str(height), path], stdin=src, check=True)
        return path
