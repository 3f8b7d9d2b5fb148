"""The two ffmpeg runs: one that reads the matte (frame count, transparency),
one that encodes the clip while reporting progress."""

from dataclasses import dataclass
from fractions import Fraction
import os
from pathlib import Path
import subprocess
import sys
import threading

from clipconv.errors import ConvertError
from clipconv.geometry import Box, Layout
from clipconv.inputs import Source
from clipconv.premultiplied import AlphaLook, look_branch


@dataclass(frozen=True)
class Settings:
    layout: Layout
    fps: Fraction
    crf: float
    keyint: int
    preset: str
    flip: bool = False
    nearest: bool = False
    premultiplied: bool = False
    crop: Box | None = None     # in the pixels of the pictures as read


# The loop filter keeps at most this many frames to play again.
MAX_LOOP_FRAMES = 32767


# Fully transparent and fully opaque go to the ends of the luma scale, beyond
# 16 and 235, so that compression noise around them still reads as alpha 0 and
# 255 (the pet clamps the matte to 16..235); values between keep their place.
MATTE_ENDS = "if(lte(val,16),0,if(gte(val,235),255,val))"


@dataclass(frozen=True)
class Chain:
    input_args: list[str]
    read: str       # up to the input's own RGBA pictures, one per clip frame
    shape: str      # from there to straight RGBA at the colour size

    @property
    def whole(self) -> str:
        return f"{self.read},{self.shape}"


def reading(source: Source, fps: Fraction) -> tuple[list[str], str]:
    """Input arguments and the filters up to the input's own RGBA pictures, one per clip frame."""
    rate = f"{fps.numerator}/{fps.denominator}"
    read = []
    if source.is_sequence:
        input_args = ["-framerate", rate, *source.input_args]
    else:
        input_args = list(source.input_args)
        read.append(f"fps={rate}")
    read.append("format=rgba")
    return input_args, ",".join(read)


def crop_steps(box: Box, width: int, height: int) -> list[str]:
    """The box cut out of width x height pictures, transparent where it reaches beyond them."""
    left, top = max(0, -box.x), max(0, -box.y)
    padded_w = max(width, box.x + box.width) + left
    padded_h = max(height, box.y + box.height) + top
    steps = []
    if (padded_w, padded_h) != (width, height):
        steps.append(f"pad={padded_w}:{padded_h}:{left}:{top}:color=black@0")
    steps.append(f"crop={box.width}:{box.height}:{box.x + left}:{box.y + top}")
    return steps


def prepare(source: Source, settings: Settings) -> Chain:
    """Input arguments and the filter chain that ends in straight RGBA at the colour size."""
    layout = settings.layout
    input_args, read = reading(source, settings.fps)
    steps = []
    shown = (source.width, source.height)
    if settings.crop is not None:
        steps += crop_steps(settings.crop, source.width, source.height)
        shown = (settings.crop.width, settings.crop.height)
    if settings.flip:
        steps.append("hflip")
    scaled = (layout.scaled_width, layout.scaled_height) != shown
    if scaled:
        # Scaling straight alpha would pull the colour of transparent pixels into the edges.
        flags = "neighbor" if settings.nearest else "lanczos+accurate_rnd"
        if not settings.premultiplied:
            steps.append("premultiply=inplace=1")
        steps += [f"scale={layout.scaled_width}:{layout.scaled_height}:flags={flags}",
                  "unpremultiply=inplace=1"]
    elif settings.premultiplied:
        steps.append("unpremultiply=inplace=1")
    if (layout.scaled_width, layout.scaled_height) != (layout.width, layout.height):
        steps.append(f"pad={layout.width}:{layout.height}:{layout.pad_x}:{layout.pad_y}:color=black@0")
    steps.append("format=rgba")
    return Chain(input_args, read, ",".join(steps))


def run_ffmpeg(args: list[str], **kwargs) -> subprocess.Popen:
    try:
        return subprocess.Popen(["ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", *args],
                                **kwargs)
    except FileNotFoundError:
        raise ConvertError("ffmpeg not found: install Debian's ffmpeg package") from None


def ffmpeg_failure(what: str, stderr_text: str, status: int) -> ConvertError:
    lines = [line for line in stderr_text.strip().splitlines() if line.strip()]
    reason = lines[-1] if lines else f"ffmpeg ended with status {status}"
    return ConvertError(f"{what}: {reason}")


@dataclass(frozen=True)
class MatteFacts:
    frames: int
    transparent: bool   # some pixel of some frame is not fully opaque
    look: AlphaLook     # how the input's soft pixels relate colour to alpha


def read_matte(source: Source, settings: Settings, workdir: Path) -> MatteFacts:
    """Decodes the input once, down to the matte, to count frames and see
    transparency, and looks at its own pixels for premultiplied alpha. Frames go
    through as decoded, so that one ffmpeg could not read is missing from the
    count rather than replaced by its neighbour."""
    chain = prepare(source, settings)
    graph = (f"[0:v]{chain.read},split[own][shaped];"
             f"[shaped]{chain.shape},alphaextract[matte];"
             + look_branch("own", "look", source.width, source.height))
    errors = workdir / "matte.log"
    frame_bytes = settings.layout.width * settings.layout.height
    look = AlphaLook()
    look_read, look_write = os.pipe()
    with open(errors, "w+") as err:
        raw = ["-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "gray"]
        try:
            proc = run_ffmpeg([*chain.input_args, "-filter_complex", graph, "-an", "-sn",
                            "-map", "[matte]", *raw, "pipe:1", "-map", "[look]", *raw, f"pipe:{look_write}"],
                           stdout=subprocess.PIPE, stderr=err, pass_fds=(look_write,))
        except ConvertError:
            os.close(look_read)
            raise
        finally:
            os.close(look_write)

        def count_look():
            with os.fdopen(look_read, "rb") as pipe:
                while chunk := pipe.read(1 << 20):
                    look.add(chunk)

        looking = threading.Thread(target=count_look)
        looking.start()
        total = 0
        transparent = False
        assert proc.stdout is not None
        while chunk := proc.stdout.read(1 << 20):
            total += len(chunk)
            if not transparent and chunk.count(255) != len(chunk):
                transparent = True
        status = proc.wait()
        looking.join()
        err.seek(0)
        if status != 0:
            raise ffmpeg_failure(f"cannot read {source.display}", err.read(), status)
    return MatteFacts(total // frame_bytes, transparent, look)


def x265_params(keyint: int) -> str:
    return ":".join([
        # Closed GOP: every picture decodes from its own IDR, whatever decoder build plays it.
        "open-gop=0", f"keyint={keyint}", "min-keyint=1",
        "repeat-headers=1", "info=0", "log-level=error",
        "colorprim=bt709", "transfer=bt709", "colormatrix=bt709", "range=limited",
        # One frame thread keeps the output the same from run to run and machine to machine.
        "frame-threads=1",
    ])


def encode(source: Source, settings: Settings, output: Path, cycle_frames: int, repeat: int, workdir: Path,
           progress=sys.stderr) -> None:
    """Encodes the clip, its cycle of pictures played repeat times, into output
    (written whole or not at all)."""
    prepared = prepare(source, settings)
    input_args, chain = prepared.input_args, prepared.whole
    total_frames = cycle_frames * repeat
    if repeat > 1:
        if cycle_frames > MAX_LOOP_FRAMES:
            raise ConvertError(f"cannot repeat a cycle of {cycle_frames} frames; at most {MAX_LOOP_FRAMES}")
        chain += f",loop=loop={repeat - 1}:size={cycle_frames}:start=0"
    w, h = settings.layout.width, settings.layout.height
    graph = (f"[0:v]{chain},split[c][m];"
             "[c]format=rgb24[colour];"
             "[m]alphaextract,format=rgb24[matte];"
             "[colour][matte]hstack=inputs=2,"
             "scale=out_color_matrix=bt709:out_range=tv:flags=accurate_rnd+full_chroma_int,"
             "format=yuv420p,split[l][r];"
             f"[l]crop={w}:{h}:0:0[left];"
             f"[r]crop={w}:{h}:{w}:0,lutyuv=y='{MATTE_ENDS}'[right];"
             "[left][right]hstack=inputs=2[clip]")
    partial = output.with_name(output.name + ".partial")
    errors = workdir / "encode.log"
    rate = f"{settings.fps.numerator}/{settings.fps.denominator}"
    args = [*input_args, "-filter_complex", graph, "-map", "[clip]", "-an", "-sn",
            "-r", rate, "-c:v", "libx265", "-profile:v", "main", "-preset", settings.preset,
            "-crf", f"{settings.crf:g}",
            "-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709",
            "-color_range", "tv", "-x265-params", x265_params(settings.keyint),
            "-nostats", "-progress", "pipe:1", "-y", "-f", "hevc", str(partial)]
    try:
        with open(errors, "w+") as err:
            proc = run_ffmpeg(args, stdout=subprocess.PIPE, stderr=err, text=True)
            assert proc.stdout is not None
            line = _ProgressLine(progress, total_frames)
            for entry in proc.stdout:
                key, _, value = entry.strip().partition("=")
                if key == "frame" and value.isdigit():
                    line.show(int(value))
            status = proc.wait()
            line.finish()
            err.seek(0)
            if status != 0:
                raise ffmpeg_failure(f"encoding {output.name} failed", err.read(), status)
        os.replace(partial, output)
    finally:
        partial.unlink(missing_ok=True)


class _ProgressLine:
    """One line that is rewritten in place on a terminal, and printed per update elsewhere."""

    def __init__(self, stream, total: int):
        self.stream = stream
        self.total = total
        self.tty = stream.isatty()
        self.last = -1

    def show(self, frame: int) -> None:
        if frame == self.last:
            return
        self.last = frame
        text = f"encoding: frame {frame}/{self.total}"
        if self.tty:
            self.stream.write(f"\r{text}")
        else:
            self.stream.write(f"{text}\n")
        self.stream.flush()

    def finish(self) -> None:
        if self.tty and self.last >= 0:
            self.stream.write("\n")
            self.stream.flush()


def count_clip_frames(path: Path) -> int:
    done = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                           "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", str(path)],
                          capture_output=True, text=True, check=False)
    text = done.stdout.strip()
    return int(text) if done.returncode == 0 and text.isdigit() else -1
