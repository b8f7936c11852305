#!/usr/bin/python3
# Plates, ink curves, resampling and halftones as the program writes them, read back with
# independent readers: libtiff's tiffinfo and tiffdump, PIL with numpy, Ghostscript's tiffsep.
import math
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import numpy as np
from PIL import Image

EXE = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "build/inkpair"


def run(*args, cwd, expect=0, cpus=None):
    cmd = [EXE] + list(args)
    if cpus:
        cmd = ["taskset", "-c", cpus] + cmd
    r = subprocess.run(cmd, cwd=cwd, capture_output=True, text=True)
    if r.returncode != expect:
        raise AssertionError(f"{' '.join(args)}: status {r.returncode}, stderr {r.stderr}")
    return r.stderr


def grey(path):
    """The grey a viewer shows: 0 black (full ink), 255 white."""
    with Image.open(path) as im:
        return np.asarray(im.convert("L")).astype(np.int32)


def cmyk(path):
    with Image.open(path) as im:
        return np.asarray(im).astype(np.int32)


def tiff_tags(path):
    return subprocess.run(["tiffinfo", path], capture_output=True, text=True).stdout


def tiffsep(pdf, res, folder):
    """Ghostscript's separations of a PDF: Black and the spot ink (whatever its name)."""
    sep = tempfile.mkdtemp(dir=folder)
    subprocess.run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=tiffsep",
                    f"-r{res}", f"-sOutputFile={os.path.join(sep, 'sep.tif')}", pdf], check=True)
    plates = {}
    for name in os.listdir(sep):
        inner = name[4:-5] if name.startswith("sep(") else None
        if inner == "Black":
            plates["Black"] = grey(os.path.join(sep, name))
        elif inner and inner not in ("Cyan", "Magenta", "Yellow"):
            plates["Ink"] = grey(os.path.join(sep, name))
    shutil.rmtree(sep)
    return plates


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Plates(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp()
        os.environ["HOME"] = cls.dir
        os.environ["XDG_CONFIG_HOME"] = os.path.join(cls.dir, "config")
        # A PDF carries its time of making: two runs a second apart must still compare equal.
        os.environ["SOURCE_DATE_EPOCH"] = "1767225600"
        # A photo-like picture: smooth hues and tones, with flat corners.
        h, w = 120, 160
        y, x = np.mgrid[0:h, 0:w]
        rgb = np.stack([(x * 255 // w), (y * 255 // h), ((x + y) * 255 // (w + h))], -1)
        rgb[:20, :20] = 0
        rgb[:20, -20:] = 255
        Image.fromarray(rgb.astype(np.uint8)).save(os.path.join(cls.dir, "photo.png"))
        # Every grey once, for finding the grey that gives an ink amount.
        ramp = np.tile(np.arange(256, dtype=np.uint8), (4, 1))
        Image.fromarray(ramp, "L").convert("RGB").save(os.path.join(cls.dir, "ramp.png"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def test_plates_are_white_minus_the_inks_of_the_tiff_and_the_pdf(self):
        for curves in ([], ["--black-curve", "0:0,50:42,100:100", "--ink-curve", "0:0,30:40,100:100"]):
            run(*curves, "--ink-name", "Warm/Red", "-o", "c.tif", "photo.png", cwd=self.dir)
            run(*curves, "--ink-name", "Warm/Red", "-o", "c.pdf", "photo.png", cwd=self.dir)
            run(*curves, "--ink-name", "Warm/Red", "--plates", "-o", "p.tif", "photo.png", cwd=self.dir)
            self.assertTrue(os.path.exists(self.path("p-Warm_Red.tif")))
            black, ink = grey(self.path("p-Black.tif")), grey(self.path("p-Warm_Red.tif"))
            np.testing.assert_array_equal(black, 255 - cmyk(self.path("c.tif"))[..., 3])
            seps = tiffsep(self.path("c.pdf"), 72, self.dir)
            np.testing.assert_array_equal(black, seps["Black"])
            np.testing.assert_array_equal(ink, seps["Ink"])
            tags = tiff_tags(self.path("p-Black.tif"))
            self.assertIn("Bits/Sample: 8", tags)
            self.assertIn("min-is-black", tags)
            self.assertNotIn("ICC Profile", tags)
            run(*curves, "--ink-name", "Warm/Red", "--plates", "-o", "p.png", "photo.png", cwd=self.dir)
            np.testing.assert_array_equal(black, grey(self.path("p-Black.png")))
            np.testing.assert_array_equal(ink, grey(self.path("p-Warm_Red.png")))

    def test_curves_move_amounts_at_their_points_and_monotonely_between(self):
        run("--plates", "-o", "flat.tif", "ramp.png", cwd=self.dir)
        run("--plates", "--black-curve", "0:0,50:42,100:100", "--ink-curve", "0:0,20:50,100:100",
            "-o", "bent.tif", "ramp.png", cwd=self.dir)
        for plate, points in (("Black", [(0, 0), (50, 42), (100, 100)]),
                              ("Ink", [(0, 0), (20, 50), (100, 100)])):
            before = 255 - grey(self.path(f"flat-{plate}.tif"))[0]
            after = 255 - grey(self.path(f"bent-{plate}.tif"))[0]
            order = np.argsort(before, kind="stable")
            # Monotone: more ink in gives no less ink out (8-bit rounding aside).
            self.assertTrue(np.all(np.diff(after[order]) >= -1), plate)
            for p_in, p_out in points:
                near = np.abs(before - p_in * 2.55) <= 1.5
                if near.any():
                    self.assertLessEqual(abs(after[near].mean() - p_out * 2.55), 2.5,
                                         f"{plate} at {p_in}%")
            # Between the points the curve stays below the straight line for black (42 < 50)
            # and above it for the colour ink (50 > 20).
            mid = (before > 20) & (before < 235)
            if plate == "Black":
                self.assertTrue(np.all(after[mid] <= before[mid] + 1))
            else:
                self.assertTrue(np.all(after[mid] >= before[mid] - 1))
        # The proof follows the curves too.
        run("--proof", "a.png", "ramp.png", cwd=self.dir)
        run("--proof", "b.png", "--black-curve", "0:0,50:42,100:100", "ramp.png", cwd=self.dir)
        self.assertFalse(np.array_equal(grey(self.path("a.png")), grey(self.path("b.png"))))

    def test_identity_curves_and_the_source_resolution_change_no_byte(self):
        for out in ("i.tif", "i.pdf"):
            run("-o", out, "photo.png", cwd=self.dir)
            plain = read(self.path(out))
            run("--black-curve", "0:0,100:100", "--ink-curve", "0:0,100:100", "--ppi", "72",
                "-o", out, "photo.png", cwd=self.dir)
            self.assertEqual(plain, read(self.path(out)), out)

    def test_ppi_gives_the_size_and_resolution_tags(self):
        for out, kind in (("r.tif", "CMYK"), ("r-plates.tif", "plates"), ("r.pdf", "PDF")):
            extra = ["--plates"] if kind == "plates" else []
            run(*extra, "--ppi", "300", "-o", out, "photo.png", cwd=self.dir)
            names = [self.path("r-plates-Black.tif"), self.path("r-plates-Ink.tif")] \
                if kind == "plates" else [self.path(out)]
            for name in names:
                if kind == "PDF":
                    info = subprocess.run(["gs", "-q", "-dSAFER", "-dNODISPLAY", "-dNOSAFER",
                                           "-c", f"({name}) (r) file runpdfbegin 1 pdfgetpage "
                                           "/MediaBox pget pop == quit"],
                                          capture_output=True, text=True).stdout
                    # 160 x 120 pixels at 72 ppi: 160 x 120 points, whatever the pixels (up
                    # to the rounding of the new pixel count).
                    box = [float(v) for v in info.strip().strip("[]").split()]
                    self.assertAlmostEqual(160.0, box[2], delta=0.2)
                    self.assertAlmostEqual(120.0, box[3], delta=0.2)
                    seps = tiffsep(name, 300, self.dir)
                    self.assertEqual((500, 667), seps["Black"].shape)
                    continue
                with Image.open(name) as im:
                    self.assertEqual((667, 500), im.size, name)
                self.assertIn("Resolution: 300, 300 pixels/inch", tiff_tags(name))

    def flat_patches(self, levels, size):
        """A picture of flat patches whose black plate is near each level (percent), from the
        contone plate of a grey ramp."""
        run("--plates", "-o", "ramp-plate.tif", "ramp.png", cwd=self.dir)
        black = 255 - grey(self.path("ramp-plate-Black.tif"))[0]
        greys = [int(np.argmin(np.abs(black - lv * 2.55))) for lv in levels]
        img = np.zeros((size, size * len(greys)), np.uint8)
        for i, g in enumerate(greys):
            img[:, i * size:(i + 1) * size] = g
        Image.fromarray(img, "L").convert("RGB").save(self.path("patches.png"))

    def test_screened_and_dithered_plates_keep_the_ink_of_flat_patches(self):
        levels = [0, 10, 25, 50, 75, 90, 100]
        size = 300
        self.flat_patches(levels, size)
        # 72 ppi in, 600 ppi out: each patch is 2500 pixels wide; the middle 2000 are flat.
        run("--plates", "--ppi", "600", "-o", "tone.tif", "patches.png", cwd=self.dir)
        for halftone in (["--screen", "85"], ["--dither"]):
            run("--plates", "--ppi", "600", *halftone, "-o", "half.tif", "patches.png", cwd=self.dir)
            for plate in ("Black", "Ink"):
                tags = tiff_tags(self.path(f"half-{plate}.tif"))
                self.assertIn("Bits/Sample: 1", tags)
                self.assertIn("CCITT Group 4", tags)
                self.assertIn("min-is-white", tags)
                tone = 255 - grey(self.path(f"tone-{plate}.tif"))
                half = 255 - grey(self.path(f"half-{plate}.tif"))
                self.assertTrue(set(np.unique(half)) <= {0, 255})
                w = tone.shape[1] // len(levels)
                for i in range(len(levels)):
                    area = np.s_[250:-250, i * w + 250:(i + 1) * w - 250]
                    want, got = tone[area].mean() / 2.55, half[area].mean() / 2.55
                    self.assertLessEqual(abs(want - got), 1.0,
                                         f"{halftone[0]} {plate} patch {levels[i]}%: {got:.2f}% "
                                         f"for {want:.2f}%")

    def screen_angle(self, plate):
        """The angle (degrees, 0..90) of the strongest frequency of a flat screened patch."""
        a = plate.astype(float) - plate.mean()
        spectrum = np.abs(np.fft.fftshift(np.fft.fft2(a * np.outer(np.hanning(a.shape[0]),
                                                                    np.hanning(a.shape[1])))))
        cy, cx = a.shape[0] // 2, a.shape[1] // 2
        spectrum[cy - 3:cy + 4, cx - 3:cx + 4] = 0
        ky, kx = np.unravel_index(np.argmax(spectrum), spectrum.shape)
        # Rows run down the page: an upward frequency is a negative row offset.
        return math.degrees(math.atan2(-(ky - cy), kx - cx)) % 90.0

    def test_screen_angles_measured_from_the_spectrum(self):
        # A flat colour that takes both inks (about 22 % black, 35 % colour ink), at 500 ppi.
        Image.new("RGB", (123, 123), (200, 120, 100)).save(self.path("flat.png"))
        for angles, want in ((None, (45, 75)), ("15,60", (15, 60))):
            extra = ["--screen-angles", angles] if angles else []
            run("--plates", "--ppi", "500", "--screen", "70", *extra, "-o", "ang.tif", "flat.png",
                cwd=self.dir)
            for plate, angle in (("Black", want[0]), ("Ink", want[1])):
                p = 255 - grey(self.path(f"ang-{plate}.tif"))
                self.assertGreater(p.mean(), 0.1 * 255, plate)
                got = self.screen_angle(p[:800, :800])
                diff = abs((got - angle + 45) % 90 - 45)
                self.assertLessEqual(diff, 1.0, f"{plate}: {got:.2f} for {angle}")

    def test_screened_pdf_holds_the_bilevel_plates(self):
        run("--ppi", "300", "--screen", "60", "-o", "h.pdf", "photo.png", cwd=self.dir)
        run("--plates", "--ppi", "300", "--screen", "60", "-o", "h.tif", "photo.png", cwd=self.dir)
        seps = tiffsep(self.path("h.pdf"), 300, self.dir)
        np.testing.assert_array_equal(grey(self.path("h-Black.tif")), seps["Black"])
        np.testing.assert_array_equal(grey(self.path("h-Ink.tif")), seps["Ink"])
        self.assertEqual(0, subprocess.run(["qpdf", "--check", "h.pdf"], cwd=self.dir,
                                           capture_output=True).returncode)

    def test_same_plates_on_any_number_of_cores(self):
        for halftone in (["--screen", "85"], ["--dither"], []):
            files = []
            for cpus in ("0", "0-3", None):
                name = f"core{cpus or 'all'}.tif"
                run("--plates", "--ppi", "600", *halftone, "-o", name, "photo.png", cwd=self.dir,
                    cpus=cpus)
                files.append([read(self.path(name.replace(".tif", f"-{p}.tif")))
                              for p in ("Black", "Ink")])
            self.assertEqual(files[0], files[1], halftone)
            self.assertEqual(files[0], files[2], halftone)

    def test_output_dir_gives_each_image_its_pair(self):
        run("--output-dir", "dir", "--plates", "photo.png", "ramp.png", cwd=self.dir)
        self.assertEqual(sorted(os.listdir(self.path("dir"))),
                         ["photo-duotone-Black.tif", "photo-duotone-Ink.tif",
                          "ramp-duotone-Black.tif", "ramp-duotone-Ink.tif"])

    def test_a_refused_plate_leaves_both_targets_alone(self):
        with open(self.path("keep-Black.tif"), "w") as f:
            f.write("old")
        os.mkdir(self.path("keep-Ink.tif"))
        err = run("--plates", "-o", "keep.tif", "photo.png", cwd=self.dir, expect=1)
        self.assertIn("keep-Ink.tif: it is not a regular file", err)
        with open(self.path("keep-Black.tif")) as f:
            self.assertEqual("old", f.read())
        self.assertEqual([], [n for n in os.listdir(self.dir) if n.startswith(".inkpair-")])

    def test_bad_options_exit_2_naming_the_fault(self):
        cases = [
            (["--ink-curve", "0:0,60:50,50:60,100:100"],
             "inkpair: --ink-curve: inputs must increase: 50 after 60"),
            (["--black-curve", "0:0,50:140,100:100"],
             "inkpair: --black-curve: values must lie from 0 to 100, not 140"),
            (["--black-curve", "5:0,100:100"],
             "inkpair: --black-curve: the first point must be at input 0, not 5"),
            (["--plates", "--ppi", "300", "--screen", "100"],
             "inkpair: --screen 100 at --ppi 300: The output resolution must be at least 4 "
             "times the screen ruling"),
            (["--screen", "60"], "inkpair: --screen needs --plates or a PDF output (-o NAME.pdf)"),
            (["--plates", "--screen", "60", "--dither"],
             "inkpair: --screen and --dither cannot be used together"),
            (["--plates", "--screen-angles", "45,75"], "inkpair: --screen-angles needs --screen"),
            (["--plates", "--screen", "60", "--screen-angles", "45"],
             "inkpair: --screen-angles expects two angles BLACK,COLOUR in degrees from 0 to 180, "
             "not '45'"),
            (["--ppi", "0"], "inkpair: --ppi expects pixels per inch from 1 to 10000, not '0'"),
        ]
        for args, message in cases:
            err = run(*args, "-o", "bad.tif", "photo.png", cwd=self.dir, expect=2)
            self.assertEqual(message, err.strip(), args)
        err = run("--plates", "-o", "bad.pdf", "photo.png", cwd=self.dir, expect=2)
        self.assertIn("--plates writes TIFF or PNG files", err)
        # Without --ppi the source's resolution decides: before any work for the one image
        # of -o, per image in a folder run.
        err = run("--plates", "--screen", "60", "-o", "bad.tif", "photo.png", cwd=self.dir,
                  expect=2)
        self.assertEqual("inkpair: --screen 60 on photo.png at 72 ppi: The output resolution "
                         "must be at least 4 times the screen ruling; give --ppi", err.strip())
        self.assertFalse(os.path.exists(self.path("bad-Black.tif")))
        err = run("--plates", "--screen", "60", "--output-dir", "badfolder", "photo.png",
                  cwd=self.dir, expect=1)
        self.assertIn("photo.png: The output resolution must be at least 4 times the screen "
                      "ruling", err)


if __name__ == "__main__":
    unittest.main(verbosity=2)
