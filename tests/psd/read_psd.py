"""Reads a PSD document with psd-tools and prints what the tests compare as JSON.

Usage: read_psd.py FILE. Channel pixels are printed as hex strings, rows from the top.
"""
import json
import sys

from psd_tools import PSDImage


def main(path):
    psd = PSDImage.open(path)
    header = psd._record.header
    info = psd._record.layer_and_mask_information.layer_info
    doc = {
        "width": psd.width,
        "height": psd.height,
        "channels": header.channels,
        "depth": header.depth,
        "mode": int(header.color_mode),
        "layers": [],
    }
    resolution = psd.image_resources.get_data(0x03ED)
    if resolution is not None:
        doc["resolution"] = [resolution.horizontal, resolution.vertical]
    records = info.layer_records if info is not None else []
    channel_data = info.channel_image_data if info is not None else []
    for layer, record, channels in zip(psd, records, channel_data):
        entry = {
            "name": layer.name,
            "bbox": [layer.left, layer.top, layer.right, layer.bottom],
            "opacity": layer.opacity,
            "visible": layer.visible,
            "flags": int(record.flags.transparency_protected) | (int(record.flags.visible is False) << 1),
            "channels": {},
        }
        mask = record.mask_data
        if mask is not None:
            entry["mask"] = [mask.left, mask.top, mask.right, mask.bottom]
        for channel_info, data in zip(record.channel_info, channels):
            cid = int(channel_info.id)
            if cid == -2 and mask is not None:
                w, h = mask.right - mask.left, mask.bottom - mask.top
            else:
                w, h = record.right - record.left, record.bottom - record.top
            entry["channels"][str(cid)] = data.get_data(w, h, header.depth, psd.version).hex()
        doc["layers"].append(entry)
    doc["merged"] = [bytes(c).hex() for c in psd._record.image_data.get_data(header)]
    print(json.dumps(doc))


if __name__ == "__main__":
    main(sys.argv[1])
