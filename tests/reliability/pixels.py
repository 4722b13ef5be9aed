"""Counts the pixels of a screenshot (binary PPM on standard input) that
look like the lit body, the textured floor and the plain white floor, and
prints them as `body=N texture=N white=N total=N`."""

import sys

data = sys.stdin.buffer.read()
fields, pos = [], 0
while len(fields) < 4:  # magic, width, height, maximum value
    while data[pos:pos + 1].isspace():
        pos += 1
    start = pos
    while not data[pos:pos + 1].isspace():
        pos += 1
    fields.append(data[start:pos])
width, height = int(fields[1]), int(fields[2])
pixels = data[pos + 1:pos + 1 + width * height * 3]

body = texture = white = 0
for i in range(0, len(pixels), 3 * 2):  # every second pixel is plenty
    r, g, b = pixels[i], pixels[i + 1], pixels[i + 2]
    if r >= 60 and r > 2.5 * g and r > 2.5 * b:
        body += 1  # dark red (0.6, 0.1, 0.1), lit
    elif r >= 60 and r > g > b and r - b > 40:
        texture += 1  # the floor image's browns
    elif min(r, g, b) >= 200 and max(r, g, b) - min(r, g, b) <= 12:
        white += 1  # the floor without a texture
print("body=%d texture=%d white=%d total=%d" % (body, texture, white, len(pixels) // 6))
