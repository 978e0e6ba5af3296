# A packaged-style program that fans work out to a pool of two spawned workers.
# The workers must be re-launched through the host executable.
import multiprocessing
import os
import sys
import time


def square(n):
    time.sleep(0.005)  # long enough for both workers to take tasks
    return n * n, os.getpid(), sys.executable, "vane_bridge" in sys.builtin_module_names


def main():
    with multiprocessing.get_context("spawn").Pool(2) as pool:
        results = pool.map(square, range(40), chunksize=1)
    values = [r[0] for r in results]
    assert values == [n * n for n in range(40)], values
    workers = {r[1] for r in results}
    assert os.getpid() not in workers and 1 <= len(workers) <= 2, workers
    assert {r[2] for r in results} == {sys.executable}, {r[2] for r in results}
    assert all(r[3] for r in results), "a worker did not start through the host executable"
    print(f"mp ok: sum={sum(values)} workers={len(workers)}")
