"""Tables of many ISO 8211 files on a Dask cluster: the recipe beyond one machine.

``iso8211.tables(paths, tag)`` reads files with a pool of threads in one process. On a Dask
cluster the same work is one task per file, each run in a worker process where the file
is (a shared folder, or the worker's own disk): only paths go out to the workers and only
numpy tables come back. The result equals ``iso8211.tables(paths, tag)``::

    from dask.distributed import Client, LocalCluster
    from dask_tables import dask_tables

    with LocalCluster(n_workers=4, processes=True) as cluster, Client(cluster) as client:
        soundings = dask_tables(client, paths, "SG3D")

Run as a script: ``python3 dask_tables.py TAG FILE...`` prints the rows per file.
"""

from __future__ import annotations

import sys
from typing import Dict, List, Sequence

import numpy

import iso8211


def table_of(path: str, tag: str) -> Dict[str, numpy.ndarray]:
    """One task: the table of one file, with its ``"path"`` column."""
    return iso8211.tables([path], tag, workers=1)


def dask_tables(client, paths: Sequence[str], tag: str) -> Dict[str, numpy.ndarray]:
    """``iso8211.tables(paths, tag)`` computed by the workers of ``client``, one task per
    file, concatenated in the order of ``paths``."""
    paths = [str(p) for p in paths]
    if not paths:
        return iso8211.tables([], tag)
    futures = client.map(table_of, paths, tag=tag, pure=False)
    parts: List[Dict[str, numpy.ndarray]] = client.gather(futures)
    keys = list(parts[0])
    for path, part in zip(paths, parts):
        if list(part) != keys:
            raise ValueError(f"{path}: its columns {list(part)} are not {keys}")
    return {key: numpy.concatenate([part[key] for part in parts]) for key in keys}


def main(argv: List[str]) -> int:
    if len(argv) < 3:
        print("usage: dask_tables.py TAG FILE...", file=sys.stderr)
        return 2
    from dask.distributed import Client, LocalCluster

    tag, paths = argv[1], argv[2:]
    with LocalCluster(n_workers=2, processes=True, dashboard_address=None) as cluster, \
            Client(cluster) as client:
        table = dask_tables(client, paths, tag)
    names, counts = numpy.unique(table["path"].astype(str), return_counts=True)
    for name, count in zip(names, counts):
        print(f"{name}: {count} rows of {tag}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
