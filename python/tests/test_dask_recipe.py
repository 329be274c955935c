"""The Dask recipe of examples/: a local cluster of two worker processes gives what the
thread pool gives."""
import os
import pathlib
import sys

import pytest

pytest.importorskip("numpy")
pytest.importorskip("dask")
distributed = pytest.importorskip("distributed")

import iso8211
from iso8211 import Field, FieldDefinition, Record, Structure

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"

FIELDS = [
    FieldDefinition("SG2D", "Coordinates", "array", "bit_string",
                    structures=[Structure([("YCOO", "b24"), ("XCOO", "b24")], dimensions=1)]),
    FieldDefinition("NAME", "Names", "vector", "mixed_data",
                    structures=[Structure([("TEXT", "A")])]),
]


def test_a_local_cluster_gives_what_the_thread_pool_gives(tmp_path, monkeypatch):
    paths = []
    for n in range(5):
        path = str(tmp_path / f"cell{n}.000")
        with iso8211.Writer(path, fields=FIELDS) as w:
            for k in range(n + 1):
                w.write(Record([
                    Field("SG2D", [[("YCOO", n * 100 + k), ("XCOO", -k)]] * (k + 1)),
                    Field("NAME", [[("TEXT", f"cell {n} record {k}")]]),
                ]))
        paths.append(path)
    # The workers import the recipe and the package as this process does.
    search = [str(EXAMPLES)] + [p for p in sys.path if p]
    monkeypatch.setenv("PYTHONPATH", os.pathsep.join(search))
    monkeypatch.syspath_prepend(str(EXAMPLES))
    from dask_tables import dask_tables

    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        assert len(client.scheduler_info()["workers"]) == 2
        for tag in ("SG2D", "NAME"):
            got = dask_tables(client, paths, tag)
            want = iso8211.tables(paths, tag, workers=4)
            assert list(got) == list(want)
            for key in want:
                assert got[key].dtype == want[key].dtype
                assert got[key].tolist() == want[key].tolist()
    assert len(got["path"]) == 15
