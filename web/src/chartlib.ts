// The chart library, bundled apart from the page script: it is big and takes seconds to start on
// a slow machine, so the page fetches it after its first content and runs it only when a chart
// is to be drawn (charts.ts).
import Plotly from 'plotly.js-gl2d-dist-min';

(window as unknown as { nh3Plotly?: unknown }).nh3Plotly = Plotly;
