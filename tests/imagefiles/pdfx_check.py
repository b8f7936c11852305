#!/usr/bin/env python3
"""Reads a PDF's object tree through qpdf's JSON and checks what PDF/X-4 preflight asks of a
two-plate duotone. Usage: pdfx_check.py FILE.pdf TITLE INK PRODUCER USERUNIT
Prints each fault and exits 1 when there is one."""
import base64
import json
import subprocess
import sys
import xml.etree.ElementTree as ET

path, title, ink, producer, userunit = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
faults = []


def check(ok, what):
    if not ok:
        faults.append(what)


raw = subprocess.run(["qpdf", "--json=2", "--json-key=qpdf", "--json-stream-data=inline",
                      "--decode-level=generalized", path], check=True, capture_output=True).stdout
objects = json.loads(raw)["qpdf"][1]


def get(ref):
    """The value of an object, following one indirect reference."""
    if isinstance(ref, str) and ref.endswith(" R"):
        entry = objects["obj:" + ref]
        return entry.get("value", entry.get("stream"))
    return ref


def text(value):
    return value[2:] if isinstance(value, str) and value[:2] in ("u:", "b:") else value


with open(path, "rb") as f:
    check(f.read(8) == b"%PDF-1.6", "header is not PDF 1.6")

trailer = objects["trailer"]["value"]
check(len(trailer.get("/ID", [])) == 2, "no document /ID")
info = get(trailer["/Info"])
check(text(info.get("/Title")) == title, "Info /Title is %r" % info.get("/Title"))
check(text(info.get("/Producer")) == producer, "Info /Producer is %r" % info.get("/Producer"))
check(info.get("/Trapped") == "/False", "Info /Trapped is not /False")
check(text(info.get("/GTS_PDFXVersion")) == "PDF/X-4", "Info /GTS_PDFXVersion is not PDF/X-4")
for key in ("/CreationDate", "/ModDate"):
    check(str(text(info.get(key, ""))).startswith("D:20"), "Info %s missing" % key)

root = get(trailer["/Root"])
meta = get(root["/Metadata"])
check(meta["dict"].get("/Type") == "/Metadata" and meta["dict"].get("/Subtype") == "/XML",
      "metadata stream not /Metadata /XML")
check("/Filter" not in meta["dict"], "metadata stream is compressed")
xmp = base64.b64decode(meta["data"]).decode("utf-8")
ns = {"x": "adobe:ns:meta/", "rdf": "http://www.w3.org/1999/02/22-rdf-syntax-ns#",
      "dc": "http://purl.org/dc/elements/1.1/", "xmp": "http://ns.adobe.com/xap/1.0/",
      "pdf": "http://ns.adobe.com/pdf/1.3/", "xmpMM": "http://ns.adobe.com/xap/1.0/mm/",
      "pdfxid": "http://www.npes.org/pdfx/ns/id/"}
packet = ET.fromstring(xmp[xmp.index("<x:xmpmeta"):xmp.index("</x:xmpmeta>") + 12])


def xmp_value(path):
    found = packet.find(".//" + path, ns)
    return found.text if found is not None else None


check(xmp_value("pdfxid:GTS_PDFXVersion") == "PDF/X-4", "XMP pdfxid:GTS_PDFXVersion")
check(xmp_value("dc:title/rdf:Alt/rdf:li") == title, "XMP dc:title is %r" % xmp_value("dc:title/rdf:Alt/rdf:li"))
check(xmp_value("pdf:Producer") == producer, "XMP pdf:Producer")
check(xmp_value("pdf:Trapped") == "False", "XMP pdf:Trapped")
for key in ("xmp:CreateDate", "xmp:ModifyDate"):
    check((xmp_value(key) or "").startswith("20"), "XMP %s" % key)
for key in ("xmpMM:DocumentID", "xmpMM:InstanceID"):
    check((xmp_value(key) or "").startswith("uuid:"), "XMP %s" % key)

intents = get(root["/OutputIntents"])
check(len(intents) == 1, "not exactly one output intent")
intent = get(intents[0])
check(intent.get("/S") == "/GTS_PDFX", "output intent is not GTS_PDFX")
for key in ("/OutputConditionIdentifier", "/Info"):
    check(len(text(intent.get(key, ""))) > 0, "output intent lacks %s" % key)
profile = get(intent["/DestOutputProfile"])
check(profile["dict"].get("/N") == 4, "output profile is not CMYK")

pages = get(root["/Pages"])
page = get(pages["/Kids"][0])
media = page["/MediaBox"]
check(page.get("/TrimBox") == media, "TrimBox %r is not the MediaBox %r" % (page.get("/TrimBox"), media))
check(page.get("/UserUnit", 1) == userunit, "UserUnit %r, not %d" % (page.get("/UserUnit"), userunit))
check(max(media) <= 14400, "MediaBox over 14400 units")
check("/Group" not in page, "page has a transparency group")

image = get(get(page["/Resources"])["/XObject"]["/Im0"])["dict"]
check("/SMask" not in image, "image has a soft mask")
space = get(image["/ColorSpace"])
check(space[0] == "/DeviceN" and space[1] == ["/Black", "/" + ink], "colorants are %r" % space[1])
alternate = space[2]
check(get(alternate)[0] == "/ICCBased", "alternate is not ICCBased")
attributes = get(space[4]) if len(space) > 4 else {}
check(attributes.get("/Subtype") == "/NChannel", "no NChannel attributes")
spot = get(attributes.get("/Colorants", {})).get("/" + ink)
check(spot is not None and spot[0] == "/Separation" and spot[1] == "/" + ink and spot[2] == alternate,
      "Colorants entry for the ink is %r" % spot)
if spot is not None:
    function = get(spot[3])["dict"]
    check(function.get("/Domain") == [0, 1] and function.get("/FunctionType") == 4,
          "separation tint transform is not a one-input calculator")
process = get(attributes.get("/Process", {}))
check(process.get("/ColorSpace") == alternate, "Process colour space is not the alternate")
check(process.get("/Components") == ["/Cyan", "/Magenta", "/Yellow", "/Black"], "Process components")

for key, entry in objects.items():
    stream = entry.get("stream") if isinstance(entry, dict) else None
    if stream and "LZW" in json.dumps(stream["dict"].get("/Filter", "")):
        faults.append("%s is LZW compressed" % key)

for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
