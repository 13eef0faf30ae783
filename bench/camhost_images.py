#!/usr/bin/env python3
"""The benchmarks' batch of images, from a sample image:
    camhost_images.py SAMPLE OUT COUNT SMALL
Mostly valid images with their own serial numbers; every 20th with a broken checksum, every
50th repeating the previous serial number, every 100th of a wrong size. The first SMALL of them
in OUT/a, the rest in OUT/b: the walk takes a before b, so that OUT/a alone is the first SMALL
images of the batch."""
import os
import sys

sample, out, count, small = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
base = bytearray(open(sample, "rb").read())
SERIAL, SERIAL_LENGTH, CHECKSUM = 57346, 30, 16379
for i in range(count):
    image = bytearray(base)
    serial = i - 1 if i % 50 == 49 else i
    image[SERIAL:SERIAL + SERIAL_LENGTH] = b"BENCH-%024d" % serial
    if i % 20 == 19:
        image[CHECKSUM + 1] ^= 0x01
    if i % 100 == 99:
        image = image[:1024]
    # 100 images to a folder, as a factory dump tends to be split.
    folder = os.path.join(out, "a" if i < small else "b", "%04d" % (i // 100))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "m%06d.otp" % i), "wb") as f:
        f.write(image)
